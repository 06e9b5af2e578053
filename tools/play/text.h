#pragma once
// One line of text over the picture, drawn through the device as
// pre-transformed quads (no texture): the player's on-screen status.

struct IDirect3DDevice7;

// Draws text at the bottom left of the 640 x 480 screen space in white on a
// dark band; call outside BeginScene/EndScene. The device's states are set
// back to the standing ones afterwards.
void drawStatusLine(IDirect3DDevice7* device, const char* text);
