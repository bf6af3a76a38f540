#pragma once
// The operating system's credential store, as the core sees it: one text secret per key,
// all under the application's own service name. The host supplies the implementation; the
// core's session code reaches the store only through this interface, so it never depends
// on a platform library.

#include <optional>
#include <string>

namespace pluro {

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;

  // The stored text, or nothing when no item exists for `key`.
  virtual std::optional<std::string> get(const std::string& key) = 0;
  // Creates the item or replaces its secret.
  virtual void set(const std::string& key, const std::string& value) = 0;
  // Removes the item; a missing item counts as success.
  virtual void remove(const std::string& key) = 0;

  // Every other failure is thrown as std::runtime_error carrying the store's own
  // description. Secrets never appear in these texts.
};

}  // namespace pluro
