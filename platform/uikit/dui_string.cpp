/*
 * Compares text through strcasecmp, taking a null argument as empty.
 */
#include <strings.h>

#include "platform/uikit/uikit.h"

int CDuiString::CompareNoCase(const char* text) const {
  return strcasecmp(text_.c_str(), text ? text : "");
}
