#pragma once

// What a record type needs to be stored: its adapter, the registry, the binary reader and writer,
// the engine's generic object and list forms, and room for the stored bytes an adapter keeps.
#include "kovra/binary/binary_reader.h"
#include "kovra/binary/binary_writer.h"
#include "kovra/object/kovra_list.h"
#include "kovra/object/kovra_object.h"
#include "kovra/registry/type_adapter.h"
#include "kovra/registry/type_registry.h"
#include "kovra/util/large_pages.h"
