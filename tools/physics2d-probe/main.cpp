// physics2d-probe [--steps N] [--thin] [--bullet] [--dump]
//
// Builds a small 2D world, runs N steps of 1/60 s and prints one line per dynamic
// body: "body <i> x=<x> y=<y> awake=<0|1>". The default world has gravity (0, -10), a
// static box of half-extents (10, 0.5) at the origin and a dynamic circle of radius
// 0.5 at y 5. --thin puts a static box of half-height 0.01 at y 0 under a circle of
// radius 0.1 falling from y 5 at 300 units per second; --bullet makes the circle a
// bullet (continuous collision). --dump writes the world's text dump afterwards.
#include "Modules/physics2d/engine/b2World.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace
{
struct ProbeOptions
{
    long steps = 120;
    bool thin = false;
    bool bullet = false;
    bool dump = false;
};

void PrintUsage()
{
    std::fprintf(stderr, "usage: physics2d-probe [--steps N] [--thin] [--bullet] [--dump]\n");
}

bool ParseSteps(const char* text, long* steps)
{
    errno = 0;
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < 0 || value > 10000000)
        return false;
    *steps = value;
    return true;
}

bool ParseOptions(int argc, char** argv, ProbeOptions* options)
{
    for (int i = 1; i < argc; ++i)
    {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--steps") == 0)
        {
            if (i + 1 >= argc || !ParseSteps(argv[i + 1], &options->steps))
            {
                std::fprintf(stderr, "physics2d-probe: --steps needs a whole number from 0 to 10000000\n");
                return false;
            }
            ++i;
        }
        else if (std::strcmp(arg, "--thin") == 0)
            options->thin = true;
        else if (std::strcmp(arg, "--bullet") == 0)
            options->bullet = true;
        else if (std::strcmp(arg, "--dump") == 0)
            options->dump = true;
        else
        {
            std::fprintf(stderr, "physics2d-probe: unknown argument '%s'\n", arg);
            return false;
        }
    }
    return true;
}

void BuildWorld(b2World& world, const ProbeOptions& options)
{
    b2BodyDef groundDef;
    groundDef.type = b2BodyType_Static;
    b2Body* ground = world.CreateBody(groundDef);
    b2PolygonShape box;
    box.SetBox(10.0f, options.thin ? 0.01f : 0.5f);
    ground->CreateFixture(box, 0.0f);

    b2BodyDef ballDef;
    ballDef.type = b2BodyType_Dynamic;
    ballDef.position = b2Vec2(0.0f, 5.0f);
    ballDef.bullet = options.bullet;
    if (options.thin)
        ballDef.linearVelocity = b2Vec2(0.0f, -300.0f);
    b2Body* ball = world.CreateBody(ballDef);
    b2CircleShape circle;
    circle.m_radius = options.thin ? 0.1f : 0.5f;
    ball->CreateFixture(circle, 1.0f);
}
} // namespace

// The usage with every option, one line each (--help prints it).
const char kHelp[] =
    "usage: physics2d-probe [--steps N] [--thin] [--bullet] [--dump]\n"
    "Runs a small 2D world for N steps of 1/60 s and prints \"body <i> x=<x> y=<y> awake=<0|1>\"\n"
    "for each dynamic body.\n"
    "  --steps N                       the number of steps (default 120)\n"
    "  --thin                          a circle of radius 0.1 falling at 300 units a second onto\n"
    "                                  a box of half-height 0.01\n"
    "  --bullet                        the circle is a bullet (continuous collision)\n"
    "  --dump                          print the world's text dump afterwards\n"
    "  --help                          this text\n";

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (strcmp(argv[i], "--help") == 0)
            return fputs(kHelp, stdout) < 0 ? 1 : 0;
    ProbeOptions options;
    if (!ParseOptions(argc, argv, &options))
    {
        PrintUsage();
        return 2;
    }
    auto world = std::make_unique<b2World>(b2Vec2(0.0f, -10.0f));
    BuildWorld(*world, options);
    for (long i = 0; i < options.steps; ++i)
        world->Advance(1.0f / 60.0f, 8, 3);

    int index = 0;
    for (b2Body* body = world->GetBodyList(); body != nullptr; body = body->GetNext())
    {
        if (body->GetType() != b2BodyType_Dynamic)
            continue;
        std::printf("body %d x=%.6f y=%.6f awake=%d\n", index++, double(body->GetPosition().x), double(body->GetPosition().y), body->IsAwake() ? 1 : 0);
    }
    if (options.dump)
        world->WriteDump();
    std::fflush(stdout);
    return 0;
}
