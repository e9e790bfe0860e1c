#pragma once
#include "camera/Simplelink.h"
