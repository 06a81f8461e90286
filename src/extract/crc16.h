// CRC-16 of the expanded members: polynomial 0x8005 reflected (0xA001),
// initial value 0, no final XOR. "123456789" gives 0xBB3D.
#pragma once

#include <cstdint>

#include "platform/far.h"

extern const uint16_t CRC16_TABLE[256];

// The running value over count more bytes. Pieces in order give the same
// value as the whole.
uint16_t crc16_update(uint16_t crc, uint16_t count, const uint8_t SFX_OUT* data);

// Eight bytes per step through tables, without the carry-less multiply.
uint16_t crc16_update_table(uint16_t crc, uint16_t count, const uint8_t SFX_OUT* data);

// One byte at a time, straight from the table: the reference form.
uint16_t crc16_update_bytewise(uint16_t crc, uint16_t count, const uint8_t SFX_OUT* data);
