#pragma once

// The part of the program that needs the window's libraries, the TNC's or the archive's:
// the window, live listing and the archive commands. The front end (main.cpp) loads it only
// for those, so that reading and writing files starts without loading and relocating
// dozens of libraries it never calls (most of a small file's run).
extern "C" __attribute__((visibility("default"))) int runFullProgram(int argc, char *argv[]);
// The module's file name.
inline constexpr const char *FullProgramModule = "corvex-decoder-full.so";
