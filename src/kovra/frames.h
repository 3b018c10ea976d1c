#pragma once

// The frames of a box file and their checksum, for tools that inspect files.
#include "kovra/backend/frame_helper.h"
#include "kovra/binary/frame.h"
#include "kovra/crypto/crc32.h"
