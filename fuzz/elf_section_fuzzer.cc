// Fuzzes the ELF section lookup the host uses to find the page archive in the module library.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "serve/elf_section.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view image(reinterpret_cast<const char*>(data), size);
  std::string error;
  const auto section = korvo_diag::FindElfSection(image, ".korvo.page", &error);
  // A section found must lie inside the input.
  if (section && (section->data() < image.data() ||
                  section->data() + section->size() > image.data() + image.size())) {
    __builtin_trap();
  }
  return 0;
}
