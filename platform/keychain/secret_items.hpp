#pragma once

// Password items of the user's Secret Service, addressed by a service name
// and an account name, the way a desktop keychain addresses generic
// passwords. Values are UTF-8 text.
//
// Every call is synchronous and may block on D-Bus: call it from a thread
// that may wait. The calls share one kept connection and encryption session
// with the Secret Service; a restarted service is noticed before the next
// call, and a call that gets no clear answer leaves the next one to open a
// new connection. Anything short of a clear answer is `unavailable`: no
// session bus, no Secret Service, a locked default collection or item, a
// value that is not UTF-8 text. A locked collection is never reported as a
// missing item and nothing is ever written anywhere else instead. Nothing
// here logs, and no value is put into a label or an attribute.

#include <string>
#include <string_view>

namespace zadodad::platform::keychain {

enum class ItemStatus {
  ok,
  missing,      // only from read_item: no item with these names
  unavailable,  // the Secret Service could not give a clear answer
};

struct ItemRead {
  ItemStatus status = ItemStatus::unavailable;
  std::string value;  // set when status is ok
};

ItemRead read_item(std::string_view service, std::string_view account);

// Creates the item in the default collection or replaces its value; any
// other item under the same names is removed, so reads see this value.
ItemStatus write_item(std::string_view service, std::string_view account, std::string_view value);

// Removes every item with these names; none being there is `ok`.
ItemStatus remove_item(std::string_view service, std::string_view account);

// The schema name stored with every item (the "xdg:schema" attribute).
inline constexpr std::string_view kItemSchemaName = "app.zadodad.SecureEntry";

}  // namespace zadodad::platform::keychain
