#pragma once
// A 5 x 7 bitmap font of our own, used for the logo picture, the block
// letters of the credits and the player's status line. Row 0 is the top row.

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;

// Seven row bit masks (bit 4 = leftmost column) for the character, or null
// when the font has no glyph for it (space included). Lower case maps to upper.
const unsigned char* glyphRows(char c);

// 1 when the pixel (column 0..4, row 0..6) of the glyph is set.
int glyphPixel(char c, int column, int row);

// The same for text shown as it is written: lower case and '_' have glyphs
// of their own (everything else as above).
const unsigned char* glyphRowsAsWritten(char c);
int glyphPixelAsWritten(char c, int column, int row);
