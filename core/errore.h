#pragma once
// The one exception type of the core: it carries an Italian message meant for the user.
#include <stdexcept>
#include <string>

namespace core {

class Errore : public std::runtime_error {
 public:
  explicit Errore(const std::string& messaggio) : std::runtime_error(messaggio) {}
};

}  // namespace core
