#pragma once
// Speeds without a kernel speed code travel in c_ispeed/c_ospeed with the
// code BOTHER, through the termios2 requests.

#include <termios.h>

// Fills c_ispeed/c_ospeed of Attributes from the device (TCGETS2).
int ReadExactSpeed(int Fd, termios& Attributes);

// Applies Attributes with TCSETS2, speeds taken from c_ispeed/c_ospeed.
int ApplyWithExactSpeed(int Fd, const termios& Attributes);
