#pragma once
// Which archive member names cfl extract may write: only a file directly
// inside the target folder, never a path that leaves it.

// 1 when name is a plain file name (not empty, no '/' or '\', not "." or
// ".."), else 0; a null name is 0.
int isPlainMemberName(const char* name);
