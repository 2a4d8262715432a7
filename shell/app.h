#pragma once

#include <string>

namespace tidemarsh::shell {

// The native object bound into the page of the desktop window.
class App {
 public:
  App(std::string api_base, std::string data_dir)
      : api_base_(std::move(api_base)), data_dir_(std::move(data_dir)) {}

  const std::string& GetAPIBase() const { return api_base_; }
  const std::string& data_dir() const { return data_dir_; }

 private:
  std::string api_base_;
  std::string data_dir_;
};

}  // namespace tidemarsh::shell
