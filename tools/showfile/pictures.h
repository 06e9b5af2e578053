#pragma once
// Pictures for the archive: baseline JPEGs of a size the texture rules take.

#include <string>
#include <vector>

#include "bitmap.h"

// Each side a power of two from 128 to 4096: the texture gets its eight
// mip levels on any device of the time.
int pictureSideAllowed(int side);
// The allowed side nearest to side (by ratio).
int nearestAllowedSide(int side);

// Decodes a JPEG or PNG file's bytes into RGB; 1, or 0 with the reason.
int decodePictureFile(const std::vector<unsigned char>& bytes, Bitmap* out, std::string* reason);

// 1 when the file is a PNG with pixels that are not wholly opaque (the
// archive's JPEGs have no alpha: such pixels are laid onto black).
int pictureHasAlpha(const std::vector<unsigned char>& bytes);

// A PNG's colour as stored, its alpha left out (what an opaque glTF
// material shows); 0 when it is not a PNG or cannot be decoded.
int decodeIgnoringAlpha(const std::vector<unsigned char>& bytes, Bitmap* out);

// The member bytes for a picture: a baseline JPEG of an allowed size (a
// fitting baseline JPEG passes unchanged; anything else is decoded, resized
// with a warning naming the picture when its size is refused, and encoded).
// requiredSide > 0 asks for that square size (the sky's faces). 1, or 0
// with a message naming the picture.
int preparePicture(const std::vector<unsigned char>& bytes, const std::string& name,
                   int requiredSide, std::vector<unsigned char>* jpeg,
                   std::vector<std::string>* warnings, std::string* error);

// Area-weighted resampling (bilinear when enlarging).
Bitmap resizeBitmap(const Bitmap& in, int width, int height);

constexpr int builtJpegQuality = 92;
