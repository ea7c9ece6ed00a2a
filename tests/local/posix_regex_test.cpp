// The tokenizer's regular-expression library also exports the POSIX functions under the C
// library's names: the libraries loaded into the program (Mesa, ALSA, JavaScriptCore) must
// still get the C library's, with its flags.

#include <dlfcn.h>
#include <regex.h>

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(PosixRegex, TheLibrariesOfTheProcessGetTheCLibrarysFunctions) {
  for (const char* name : {"regcomp", "regexec", "regfree", "regerror"}) {
    // The first definition after the program itself: what a library's call reaches, and what a
    // sanitizer's interceptor hands on to.
    Dl_info found{};
    ASSERT_NE(dladdr(dlsym(RTLD_NEXT, name), &found), 0) << name << " is not defined";
    ASSERT_NE(std::string(found.dli_fname).find("/libc.so"), std::string::npos)
        << name << " comes from " << found.dli_fname;
  }
  // Extended and case-sensitive, as the C library reads these flags.
  regex_t pattern;
  ASSERT_EQ(regcomp(&pattern, "^a+(b|c)$", REG_EXTENDED | REG_NOSUB), 0);
  EXPECT_EQ(regexec(&pattern, "aac", 0, nullptr, 0), 0);
  EXPECT_EQ(regexec(&pattern, "AAC", 0, nullptr, 0), REG_NOMATCH);
  regfree(&pattern);
}

}  // namespace
