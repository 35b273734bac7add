// The page bundle compiled into this executable by add_page_bundle (cmake/PageBundle.cmake).
#pragma once

#include "platform/window.h"

namespace platform {

ResourceBundle EmbeddedPageBundle();

}  // namespace platform
