#pragma once

#include <QLoggingCategory>

// The engine's diagnostic output. Never log a frame or a value: values carry portal passwords.
Q_DECLARE_LOGGING_CATEGORY(lcKovra)
