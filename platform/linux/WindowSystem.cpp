#include "platform/linux/WindowSystem.h"

#include "Runtime/player/PlayerState.h"

#include <SDL.h>

bool InitializeWindowSystem()
{
    // The event part alone works without a display and brings SDL's handling of
    // SIGINT and SIGTERM, so that a terminated player still quits in order.
    SDL_Init(SDL_INIT_EVENTS);
    SDL_InitSubSystem(SDL_INIT_TIMER);
    SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
    return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

void ShutdownWindowSystem()
{
    SDL_Quit();
}

void PumpPlatformEvents()
{
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0)
    {
        if (event.type == SDL_QUIT || (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE))
            RequestApplicationQuit();
    }
}
