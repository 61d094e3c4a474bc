// frame/printf_check.h -- the printf format attribute, so that -Wformat
// checks every message's arguments against its format.
#pragma once

#define VD_PRINTF(fmt_index, first_arg) __attribute__((format(printf, fmt_index, first_arg)))
