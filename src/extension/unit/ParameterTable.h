#pragma once
// The unit reads the same table as the kernel.
#include "extension/kernel/ParameterTable.h"
