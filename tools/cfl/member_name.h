#pragma once
// Which archive member names cfl writes: extract writes only a file directly
// inside the target folder, never a path that leaves it, and pack makes no
// member that extract would refuse. Control characters are refused too: a tab
// or a newline would break list's one record a line.

constexpr unsigned long maxMemberNameBytes = 255;

// Why name is not a plain file name ("is empty", ...), or null when it is.
const char* memberNameProblem(const char* name);

// 1 when name is a plain file name (not empty, no '/' or '\', not "." or
// "..", no control character, at most 255 bytes), else 0; a null name is 0.
int isPlainMemberName(const char* name);
