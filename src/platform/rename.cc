/*
 * Sorts error codes into groups a caller can act on, comparing by portable condition; a success
 * code falls in neither.
 */
#include "platform/rename.h"

namespace tessel::platform {

bool exchange_unsupported(std::error_code error) {
  return error == std::errc::invalid_argument || error == std::errc::function_not_supported ||
         error == std::errc::operation_not_supported;
}

bool lacks_permission(std::error_code error) {
  return error == std::errc::permission_denied || error == std::errc::operation_not_permitted;
}

}  // namespace tessel::platform
