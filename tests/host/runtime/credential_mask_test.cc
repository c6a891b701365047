#include "credential_mask.h"

#include <gtest/gtest.h>

#include <string>

namespace host {
namespace {

TEST(CredentialMaskTest, UserInformationIsMaskedWhereverAUrlStands) {
  const struct {
    std::string text;
    std::string want;
  } rows[] = {
      {"http://user:pw@127.0.0.1:3128", "http://***@127.0.0.1:3128"},
      {"http://bob:pw@127.0.0.1:35247/@", "http://***@127.0.0.1:35247/@"},
      {"http://127.0.0.1:3128/a@b", "http://127.0.0.1:3128/a@b"},
      {"http://h.test/?mail=a@b.test#x@y", "http://h.test/?mail=a@b.test#x@y"},
      {"http://al%40ice:p%3Ass@h.test", "http://***@h.test"},
      {"http://a@b:c@d@h.test:1/p", "http://***@h.test:1/p"},
      {"socks5h://u:p@[::1]:1080", "socks5h://***@[::1]:1080"},
      {"http://[fe80::1%25eth0]:80/@", "http://[fe80::1%25eth0]:80/@"},
      {"alice:pw@127.0.0.1:3128", "***@127.0.0.1:3128"},
      {"Unsupported proxy scheme for 'xttp://alice:PrOxYpAsS3@127.0.0.1:35247'",
       "Unsupported proxy scheme for 'xttp://***@127.0.0.1:35247'"},
      {"{\"proxy\":\"http://u:p@h:1\",\"url\":\"https://v:q@w/\"}",
       "{\"proxy\":\"http://***@h:1\",\"url\":\"https://***@w/\"}"},
      {"two: http://a:b@x and <https://c:d@y/z>", "two: http://***@x and <https://***@y/z>"},
      {"no url here", "no url here"},
      {"", ""},
      {"@", "@"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(MaskCredentials(row.text), row.want) << row.text;
  }
}

}  // namespace
}  // namespace host
