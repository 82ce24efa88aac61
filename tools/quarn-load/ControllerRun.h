#pragma once

// quarn-load --controller FILE [--set NAME=VALUE ...] [--dt S] [--steps N]: reads an
// animator controller's streamed form, sets the named parameters (ids are the CRC-32
// of the names), and steps it N times (default 1) by S seconds (default 0.1) on fake
// playables whose clips are 1 s long, printing after each step, per state machine,
//   step <n> state=<current> next=<next> progress=<p> completed=<0|1>
// (machines after the first add machine=<m> after the step number) with two
// decimals. A rejected controller prints "controller rejected" and exits 1; an
// unknown parameter or a usage error exits 2.
int RunController(int argc, char** argv);
