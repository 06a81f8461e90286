// Extended records behind the end marker; the stub shows comment records.
#pragma once

#include <cstdint>

#include "format/archive.h"

void read_next_comment_record();
void show_pending_comment();
