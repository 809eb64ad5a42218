// The string fields of the three record mappings, written out here from the
// file formats: where each old string's length byte is and its maximum, and
// where the string lands in the new record with the new maximum.
#pragma once

#include "record_bytes.h"

// 0.07 player -> 0.08 player: two strings move up, the 12-byte field at 114
// becomes a string[20] at 113, others shift with the fields around them.
inline constexpr StringMove kPlayer07Strings[] = {
    {0, 30, 0, 30},     {31, 30, 31, 30},    {114, 11, 113, 20},  {140, 40, 147, 40},
    {181, 20, 188, 20}, {301, 70, 310, 70},  {372, 70, 381, 70},  {443, 70, 452, 70},
    {514, 70, 523, 70}, {602, 70, 751, 70},  {673, 70, 822, 70},  {744, 70, 893, 70},
    {815, 70, 964, 70}, {975, 70, 1124, 70}, {1048, 70, 594, 70}, {1119, 70, 665, 70},
};

// Beta-3 player -> 0.08 player: every string stays where it is.
inline constexpr StringMove kPlayerB3Strings[] = {
    {0, 30, 0, 30},     {31, 30, 31, 30},   {113, 20, 113, 20}, {147, 40, 147, 40},
    {188, 20, 188, 20}, {310, 70, 310, 70}, {381, 70, 381, 70}, {452, 70, 452, 70},
    {523, 70, 523, 70}, {594, 70, 594, 70}, {665, 70, 665, 70}, {751, 70, 751, 70},
    {822, 70, 822, 70}, {893, 70, 893, 70}, {964, 70, 964, 70}, {1124, 70, 1124, 70},
};

// 0.07 object -> 0.08 object: the string[70] at 0, the one at 94, and the
// five elements of each of the two arrays, all in place.
inline constexpr StringMove kObject07Strings[] = {
    {0, 70, 0, 70},     {94, 70, 94, 70},   {174, 70, 174, 70}, {245, 70, 245, 70},
    {316, 70, 316, 70}, {387, 70, 387, 70}, {458, 70, 458, 70}, {529, 70, 529, 70},
    {600, 70, 600, 70}, {671, 70, 671, 70}, {742, 70, 742, 70}, {813, 70, 813, 70},
};
