#pragma once

// quarn-load --clip FILE [--loop START STOP] --at T,...: reads a clip's streamed form,
// writes it as a blob image, copies the image elsewhere and evaluates the copy at each
// time in order (with --loop, the time is normalized over START to STOP and turned into
// clip time as a looping clip player does), printing
//   t=<t> time=<clip time> values=<v...>
// with three decimals. A rejected clip prints "clip rejected" and exits 1; a usage
// error exits 2.
int RunClip(int argc, char** argv);
