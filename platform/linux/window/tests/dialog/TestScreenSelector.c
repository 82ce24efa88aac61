/* A stand-in configuration dialog: instead of a window it runs one fixed script of
   callback calls, with the choices the test put into its record, and keeps what the
   player answered. */
#include <stdint.h>
#include <string.h>

/* For the name lists, first points at an array of char* and last one past its end, so three names
   make last - first equal 3. A null first counts as an empty list. */
typedef struct
{
    void* first;
    void* last;
    void* reserved;
} List;

/* The test fills the upper part before the window runs. Nothing here resets the record, so
   windowRuns adds up and older answers stay until a later run overwrites them. */
typedef struct
{
    /* Set by the test. */
    int32_t displaysToRead;
    int32_t saveWidth, saveHeight;
    uint8_t saveWindowed;
    int32_t saveQuality, saveMonitor;
    /* Zero skips the capture callback and leaves captured as it was. */
    int32_t captureRequested;
    /* Written by the script. */
    int32_t windowRuns;
    void* library;
    char title[256], icon[1024], banner[1024];
    /* List pointers as the callbacks returned them; the record does not own them or copy their
       elements. */
    List* resolutions[4];
    int32_t savedWidth, savedHeight;
    uint8_t savedWindowed;
    /* Answers to two calls in a row, so their pointers can be compared; the texts come from the
       second. */
    List* qualityNames[2];
    int32_t savedQuality;
    List* displayNames;
    /* The full count, which may exceed the three texts kept below. */
    int32_t displayNameCount;
    char displayNameTexts[3][64];
    int32_t savedMonitor;
    char rowTexts[4][3][64];
    uint8_t captured;
    int32_t qualityNameCount;
    char qualityNameTexts[8][64];
} Record;

static Record s_Record;

/* SetupQuarnCallbacks must fill these pointers before LoadScreenSelectorWindow calls through them. */
static void (*s_RowTexts)(int32_t, char*, char*, char*);
static uint8_t (*s_Capture)(int32_t, uint8_t);
static List* (*s_DisplayResolutions)(int32_t);
static void (*s_GetResolution)(int32_t*, int32_t*, uint8_t*);
static void (*s_SaveResolution)(int32_t, int32_t, uint8_t);
static List* (*s_QualityNames)(void);
static int32_t (*s_GetQuality)(void);
static void (*s_SaveQuality)(int32_t);
static List* (*s_DisplayNames)(void);
static int32_t (*s_GetMonitor)(void);
static void (*s_SaveMonitor)(int32_t);

/* Hands out the live record, so writes through the pointer steer the next run. */
Record* quarn_test_screen_selector_record(void)
{
    return &s_Record;
}

void SetupQuarnCallbacks(void (*rowTexts)(int32_t, char*, char*, char*), uint8_t (*capture)(int32_t, uint8_t),
    List* (*displayResolutions)(int32_t), void (*getResolution)(int32_t*, int32_t*, uint8_t*),
    void (*saveResolution)(int32_t, int32_t, uint8_t), List* (*qualityNames)(void), int32_t (*getQuality)(void),
    void (*saveQuality)(int32_t), List* (*displayNames)(void), int32_t (*getMonitor)(void), void (*saveMonitor)(int32_t))
{
    s_RowTexts = rowTexts;
    s_Capture = capture;
    s_DisplayResolutions = displayResolutions;
    s_GetResolution = getResolution;
    s_SaveResolution = saveResolution;
    s_QualityNames = qualityNames;
    s_GetQuality = getQuality;
    s_SaveQuality = saveQuality;
    s_DisplayNames = displayNames;
    s_GetMonitor = getMonitor;
    s_SaveMonitor = saveMonitor;
}

/* Cuts text to size - 1 characters and always terminates it: a 64-byte field keeps 63. The size
   must be at least 1. */
static void Copy(char* to, size_t size, const char* from)
{
    size_t i = 0;
    for (; i + 1 < size && from[i] != '\0'; ++i)
        to[i] = from[i];
    to[i] = '\0';
}

int LoadScreenSelectorWindow(void* library, const char* title, const char* icon, const char* banner)
{
    /* Static storage keeps 24576 bytes off the stack, and the buffers are reused for each row. */
    static char buffers[3][8192];
    ++s_Record.windowRuns;
    s_Record.library = library;
    Copy(s_Record.title, sizeof(s_Record.title), title);
    Copy(s_Record.icon, sizeof(s_Record.icon), icon);
    Copy(s_Record.banner, sizeof(s_Record.banner), banner);
    for (int32_t i = 0; i < s_Record.displaysToRead && i < 4; ++i)
        s_Record.resolutions[i] = s_DisplayResolutions(i);
    s_GetResolution(&s_Record.savedWidth, &s_Record.savedHeight, &s_Record.savedWindowed);
    s_Record.qualityNames[0] = s_QualityNames();
    s_Record.qualityNames[1] = s_QualityNames();
    {
        /* The list itself must not be null; only its first pointer may be. */
        char** names = (char**)s_Record.qualityNames[1]->first;
        /* Subtracting char** pointers counts names, not bytes. */
        s_Record.qualityNameCount = (int32_t)(names == 0 ? 0 : (char**)s_Record.qualityNames[1]->last - names);
        for (int32_t i = 0; i < s_Record.qualityNameCount && i < 8; ++i)
            Copy(s_Record.qualityNameTexts[i], sizeof(s_Record.qualityNameTexts[i]), names[i]);
    }
    s_Record.savedQuality = s_GetQuality();
    s_Record.displayNames = s_DisplayNames();
    {
        char** names = (char**)s_Record.displayNames->first;
        s_Record.displayNameCount = (int32_t)(names == 0 ? 0 : (char**)s_Record.displayNames->last - names);
        for (int32_t i = 0; i < s_Record.displayNameCount && i < 3; ++i)
            Copy(s_Record.displayNameTexts[i], sizeof(s_Record.displayNameTexts[i]), names[i]);
    }
    s_Record.savedMonitor = s_GetMonitor();
    for (int32_t row = 0; row < 4; ++row)
    {
        s_RowTexts(row, buffers[0], buffers[1], buffers[2]);
        for (int k = 0; k < 3; ++k)
            Copy(s_Record.rowTexts[row][k], sizeof(s_Record.rowTexts[row][k]), buffers[k]);
    }
    /* The capture runs after the reads and before the saves. */
    if (s_Record.captureRequested)
        s_Record.captured = s_Capture(0, 0);
    /* The saves come last, so the saved values recorded above are those from before this run's
       choices. */
    s_SaveResolution(s_Record.saveWidth, s_Record.saveHeight, s_Record.saveWindowed);
    s_SaveQuality(s_Record.saveQuality);
    s_SaveMonitor(s_Record.saveMonitor);
    return 0;
}
