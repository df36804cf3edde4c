#pragma once
#include "services/ServicesStore.h"
