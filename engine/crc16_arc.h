// The checksum of the LAME tag's music and tag CRC fields.
#pragma once

#include <cstddef>
#include <cstdint>

// CRC-16/ARC (polynomial 0x8005 reflected, initial value 0), continued from crc. Does not raise.
uint16_t Crc16Arc(const uint8_t* bytes, size_t count, uint16_t crc = 0);
