// Product code including testing/: refused.
#pragma once

#include "testing/fake_https_server.h"
