#pragma once
// The progress line on a terminal: drawn over itself with a carriage return,
// never wider than the terminal (a wrapped line cannot be drawn over).

#include <cstdint>
#include <string>

// The line for done of total frames (total -1: unknown) at fps frames a
// second, at most columns - 1 characters (the last column would wrap on some
// terminals). No control characters.
std::string progressLine(std::int64_t done, std::int64_t total, double fps, int columns);
// The width of the terminal on fd, else $COLUMNS, else 80.
int terminalColumns(int fd);
