#include "platform/linux/WindowSystem.h"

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
