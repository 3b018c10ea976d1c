/*
 * Defines the logging category that the engine's diagnostic messages go through.
 */
#include "kovra/util/log.h"

Q_LOGGING_CATEGORY(lcKovra, "kovra")
