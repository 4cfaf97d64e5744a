#pragma once

#include <QByteArray>
#include <cstdint>

// A PNG of one colour at any size, compressed row by row, so that a picture
// of a hundred million pixels costs the test a few hundred kilobytes. Each
// row's first pixel is its row number (low byte in red), so a decoder that
// mixes up rows is seen.
QByteArray largeSolidPng(int width, int height, int channels, std::uint8_t red = 30,
                         std::uint8_t green = 144, std::uint8_t blue = 255);
