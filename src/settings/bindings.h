#pragma once
// The six global key chords. Each chord is a list of Windows virtual-key codes, kept in the
// order it was given; the record itself enforces nothing (empty chords and repeats are allowed).
// A new record holds the chords a new installation starts with, which also stand in for
// chords missing from stored settings.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/key_codes.h"
#include "runtime/error.h"

namespace tirnel::settings {

using Chord = std::vector<std::uint32_t>;

struct Bindings {
  Chord dictate{platform::vk::control, platform::vk::win};
  Chord hands_free{platform::vk::control, platform::vk::win, platform::vk::space};
  Chord command{platform::vk::control, platform::vk::win, platform::vk::alt};
  Chord paste_last{platform::vk::shift, platform::vk::alt, platform::vk::z};
  Chord copy_last{platform::vk::shift, platform::vk::alt, platform::vk::x};
  Chord cancel{platform::vk::escape};

  bool operator==(const Bindings&) const = default;
};

// One chord of Bindings by its action name, in declaration order; the names are also the JSON keys.
struct BindingField {
  std::string_view name;
  Chord Bindings::*chord;
};

inline constexpr std::array<BindingField, 6> binding_fields{{
    {"dictate", &Bindings::dictate},
    {"hands_free", &Bindings::hands_free},
    {"command", &Bindings::command},
    {"paste_last", &Bindings::paste_last},
    {"copy_last", &Bindings::copy_last},
    {"cancel", &Bindings::cancel},
}};

// Reads the object form (by exact key, unknown members skipped, missing chords from
// hotkey::default_bindings) or the array form (chords in field order, at most six).
runtime::Result<Bindings> deserialize_bindings(const nlohmann::json& value);

// The six chords as a JSON value (its members key-sorted, as every built value).
nlohmann::json serialize_bindings(const Bindings& bindings);

// The six chords as compact JSON text in field order: {"dictate":[17,91],...}.
std::string serialize_bindings_compact(const Bindings& bindings);

}  // namespace tirnel::settings
