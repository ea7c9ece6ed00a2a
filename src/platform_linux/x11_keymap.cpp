/*
 * Translates between X keysyms, keycodes and the numeric key codes of the two tables below, and
 * reads or rewrites the symbols of single keys on the server. X11KeyMap takes a snapshot of the
 * server's map in its constructor; its lookups search that snapshot without asking the server
 * again, so a changed map needs a new object. The event functions tell of such changes and need
 * the event code that select_keyboard_map_changes returned. change_spare_keys writes through
 * set_key_symbols, and key_symbols returns keys in the form set_key_symbols takes, so that they
 * can be put back.
 */
#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstring>
#include <utility>

// Xlib names the X protocol's status type Status, as the program names its results.
#undef Status

#include "platform_linux/x11_keymap.h"

namespace tirnel::platform_linux {
namespace {

// The keysyms outside the letter, digit and function-key ranges, with their codes.
constexpr std::pair<unsigned long, std::uint32_t> keysym_vks[] = {
    {XK_BackSpace, 8},     {XK_Tab, 9},           {XK_Return, 13},       {XK_Pause, 19},
    {XK_Caps_Lock, 20},    {XK_Escape, 27},       {XK_space, 32},        {XK_Prior, 33},
    {XK_Next, 34},         {XK_End, 35},          {XK_Home, 36},         {XK_Left, 37},
    {XK_Up, 38},           {XK_Right, 39},        {XK_Down, 40},         {XK_Print, 44},
    {XK_Insert, 45},       {XK_Delete, 46},       {XK_Super_L, 91},      {XK_Super_R, 92},
    {XK_Menu, 93},         {XK_KP_Multiply, 106}, {XK_KP_Add, 107},      {XK_KP_Subtract, 109},
    {XK_KP_Decimal, 110},  {XK_KP_Divide, 111},   {XK_Num_Lock, 144},    {XK_Scroll_Lock, 145},
    {XK_Shift_L, 160},     {XK_Shift_R, 161},     {XK_Control_L, 162},   {XK_Control_R, 163},
    {XK_Alt_L, 164},       {XK_Alt_R, 165},       {XK_ISO_Level3_Shift, 165},
    {XK_semicolon, 186},   {XK_equal, 187},       {XK_comma, 188},       {XK_minus, 189},
    {XK_period, 190},      {XK_slash, 191},       {XK_grave, 192},       {XK_bracketleft, 219},
    {XK_backslash, 220},   {XK_bracketright, 221}, {XK_apostrophe, 222}, {XK_less, 226},
};

// The keys of the main block by their XKB names, with the codes of their places on a US
// keyboard.
constexpr std::pair<const char*, std::uint32_t> main_block[] = {
    {"TLDE", 192}, {"AE01", '1'}, {"AE02", '2'}, {"AE03", '3'}, {"AE04", '4'}, {"AE05", '5'},
    {"AE06", '6'}, {"AE07", '7'}, {"AE08", '8'}, {"AE09", '9'}, {"AE10", '0'}, {"AE11", 189},
    {"AE12", 187}, {"AD01", 'Q'}, {"AD02", 'W'}, {"AD03", 'E'}, {"AD04", 'R'}, {"AD05", 'T'},
    {"AD06", 'Y'}, {"AD07", 'U'}, {"AD08", 'I'}, {"AD09", 'O'}, {"AD10", 'P'}, {"AD11", 219},
    {"AD12", 221}, {"AC01", 'A'}, {"AC02", 'S'}, {"AC03", 'D'}, {"AC04", 'F'}, {"AC05", 'G'},
    {"AC06", 'H'}, {"AC07", 'J'}, {"AC08", 'K'}, {"AC09", 'L'}, {"AC10", 186}, {"AC11", 222},
    {"AC12", 220}, {"BKSL", 220}, {"AB01", 'Z'}, {"AB02", 'X'}, {"AB03", 'C'}, {"AB04", 'V'},
    {"AB05", 'B'}, {"AB06", 'N'}, {"AB07", 'M'}, {"AB08", 188}, {"AB09", 190}, {"AB10", 191},
    {"LSGT", 226},
};

// 0 when the key is not one of the main block. XKB names have no terminator when they fill their
// four characters, so the comparison must be bounded by XkbKeyNameLength.
std::uint32_t place_vk(const char (&name)[XkbKeyNameLength]) {
  for (const auto& [place, vk] : main_block) {
    if (std::strncmp(name, place, XkbKeyNameLength) == 0) return vk;
  }
  return 0;
}

// The level of the key's group that Shift alone selects; -1 when it selects none but the first.
int shift_level(XkbDescPtr xkb, unsigned keycode, unsigned group) {
  // Only an entry whose modifiers are exactly Shift counts, not one for Shift together with
  // another modifier.
  const XkbKeyTypePtr type = XkbKeyKeyType(xkb, keycode, group);
  for (int i = 0; i < type->map_count; ++i) {
    if (type->map[i].active && type->map[i].mods.mask == ShiftMask) return type->map[i].level;
  }
  return -1;
}

bool is_letter(std::uint32_t vk) { return vk >= 'A' && vk <= 'Z'; }

// The folded modifiers stand for their left-hand keys.
std::uint32_t unfolded(std::uint32_t vk) {
  switch (vk) {
    case 16: return 160;
    case 17: return 162;
    case 18: return 164;
    default: return vk;
  }
}

}  // namespace

// The ranges come first, as their keysyms and codes both run without gaps; the table has the rest.
// Both cases of a letter share a code: XK_a and XK_A give 65. XK_F5 gives 112 + 4 = 116. 0 means
// that the keysym has no code.
std::uint32_t vk_of_keysym(unsigned long keysym) {
  if (keysym >= XK_a && keysym <= XK_z) return static_cast<std::uint32_t>('A' + (keysym - XK_a));
  if (keysym >= XK_A && keysym <= XK_Z) return static_cast<std::uint32_t>('A' + (keysym - XK_A));
  if (keysym >= XK_0 && keysym <= XK_9) return static_cast<std::uint32_t>('0' + (keysym - XK_0));
  if (keysym >= XK_F1 && keysym <= XK_F24) return static_cast<std::uint32_t>(112 + (keysym - XK_F1));
  if (keysym >= XK_KP_0 && keysym <= XK_KP_9) return static_cast<std::uint32_t>(96 + (keysym - XK_KP_0));
  for (const auto& [symbol, vk] : keysym_vks) {
    if (symbol == keysym) return vk;
  }
  return 0;
}

// Not a full inverse of vk_of_keysym: a letter's code gives the lower-case keysym, so XK_A becomes
// 65 and comes back as XK_a. Code 165 is in the table twice and gives its first entry, XK_Alt_R,
// so the order there matters.
unsigned long keysym_of_vk(std::uint32_t vk) {
  if (is_letter(vk)) return XK_a + (vk - 'A');
  if (vk >= '0' && vk <= '9') return XK_0 + (vk - '0');
  if (vk >= 112 && vk < 112 + 24) return XK_F1 + (vk - 112);
  if (vk >= 96 && vk <= 105) return XK_KP_0 + (vk - 96);
  for (const auto& [symbol, code] : keysym_vks) {
    if (code == vk) return symbol;
  }
  return 0;
}

// Edits a fetched copy of the map and sends the changed range back in one request. The symbols of
// a key must number its width times its groups, the layout in which XKB reads them. Keycodes
// outside the server's range are skipped and don't make the result false.
bool set_key_symbols(_XDisplay* display, std::span<const KeySymbols> keys) {
  // Asked of the server, as X11KeyMap is: the keys between go back as they are, since a change
  // spans a range of keys.
  if (keys.empty()) return true;
  XkbDescPtr xkb = XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
  if (xkb == nullptr) return false;
  // The bounds start crossed over, so that they still are, and nothing is sent, when no key was
  // edited.
  unsigned first = xkb->max_key_code, last = xkb->min_key_code;
  bool changed = true;
  for (const KeySymbols& key : keys) {
    if (key.keycode < xkb->min_key_code || key.keycode > xkb->max_key_code) continue;
    // The keys share one symbol array, which a resize may move: the pointer holds only until the
    // next resize, so the symbols are copied in before the loop goes on. Null is a failure only
    // for a key that has symbols to store.
    KeySym* symbols = XkbResizeKeySyms(xkb, static_cast<int>(key.keycode), static_cast<int>(key.symbols.size()));
    if (symbols == nullptr && !key.symbols.empty()) {
      changed = false;
      continue;
    }
    XkbSymMapRec& map = xkb->map->key_sym_map[key.keycode];
    std::copy(key.types.begin(), key.types.end(), map.kt_index);
    map.group_info = key.group_info;
    map.width = key.width;
    std::copy(key.symbols.begin(), key.symbols.end(), symbols);
    first = std::min(first, key.keycode);
    last = std::max(last, key.keycode);
  }
  if (first <= last) {
    XkbMapChangesRec changes{};
    changes.changed = XkbKeySymsMask;
    changes.first_key_sym = static_cast<KeyCode>(first);
    // With keys 10 and 14 edited this is 14 - 10 + 1 = 5, and keys 11 to 13 travel along with the
    // symbols just fetched.
    changes.num_key_syms = static_cast<unsigned char>(last - first + 1);
    changed = XkbChangeMap(display, xkb, &changes) && changed;
    // Waits until the server has worked through the change, so that an error it raises arrives
    // here and not during some later call.
    XSync(display, False);
  }
  XkbFreeKeyboard(xkb, 0, True);
  return changed;
}

bool change_spare_keys(_XDisplay* display, std::span<const SpareKey> keys) {
  std::vector<KeySymbols> given;
  for (const SpareKey& key : keys) {
    // Two levels only for what has a second one: Shift alone selects it, Caps Lock nothing.
    const int width = key.levels[1] == 0 ? 1 : 2;
    // No group at all leaves the key unbound. Levels {x, 0} give one group of width 1 and one
    // symbol, {x, X} one group of width 2 and two symbols, {0, 0} no group and no symbols.
    const int groups = key.levels[0] == 0 && key.levels[1] == 0 ? 0 : 1;
    const auto type = static_cast<unsigned char>(width == 1 ? XkbOneLevelIndex : XkbTwoLevelIndex);
    given.push_back({key.keycode, static_cast<unsigned char>(XkbSetNumGroups(0, groups)),
                     static_cast<unsigned char>(width), {type, type, type, type},
                     std::vector<unsigned long>(key.levels.begin(), key.levels.begin() + groups * width)});
  }
  return set_key_symbols(display, given);
}

// Keycodes outside the server's range are left out, so the result may be shorter than the list
// asked for; each entry carries its own keycode. It is empty when the map can't be fetched.
std::vector<KeySymbols> key_symbols(_XDisplay* display, std::span<const unsigned> keycodes) {
  std::vector<KeySymbols> keys;
  XkbDescPtr xkb = XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
  if (xkb == nullptr) return keys;
  for (unsigned keycode : keycodes) {
    if (keycode < xkb->min_key_code || keycode > xkb->max_key_code) continue;
    const XkbSymMapRec& map = xkb->map->key_sym_map[keycode];
    const KeySym* symbols = XkbKeySymsPtr(xkb, keycode);
    KeySymbols& key = keys.emplace_back(KeySymbols{keycode, map.group_info, map.width, {}, {}});
    std::copy(std::begin(map.kt_index), std::end(map.kt_index), key.types.begin());
    // Copied out, since the symbols belong to xkb and go with it below.
    key.symbols.assign(symbols, symbols + XkbKeyNumSyms(xkb, keycode));
  }
  XkbFreeKeyboard(xkb, 0, True);
  return keys;
}

// Returns the event code shared by the XKB events of this connection, or -1 without the extension,
// which the functions below take to mean that no event is an XKB one.
int select_keyboard_map_changes(_XDisplay* display) {
  int opcode = 0, event = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
  if (!XkbQueryExtension(display, &opcode, &event, &error, &major, &minor)) return -1;
  const unsigned long changes = XkbNewKeyboardNotifyMask | XkbMapNotifyMask;
  // The first mask names the events to touch, the second their new state: equal masks switch these
  // on and leave other XKB selections alone.
  XkbSelectEvents(display, XkbUseCoreKbd, changes, changes);
  return event;
}

// The core MappingNotify counts for keys and modifiers, not for pointer buttons. XKB events share
// one type, so their kind is in xkb_type, which may be read only after the type has matched.
bool is_keyboard_map_change(const XEvent& event, int xkb_event) {
  if (event.type == MappingNotify) return event.xmapping.request != MappingPointer;
  if (xkb_event < 0 || event.type != xkb_event) return false;
  const int kind = reinterpret_cast<const XkbAnyEvent&>(event).xkb_type;
  return kind == XkbNewKeyboardNotify || kind == XkbMapNotify;
}

// Limited to the effective group, so that a mere press of a modifier sends no event.
void select_group_changes(_XDisplay* display) {
  XkbSelectEventDetails(display, XkbUseCoreKbd, XkbStateNotify, XkbGroupStateMask, XkbGroupStateMask);
}

std::optional<unsigned> group_change(const XEvent& event, int xkb_event) {
  if (xkb_event < 0 || event.type != xkb_event) return std::nullopt;
  const auto& state = reinterpret_cast<const XkbStateNotifyEvent&>(event);
  if (state.xkb_type != XkbStateNotify || (state.changed & XkbGroupStateMask) == 0) return std::nullopt;
  return static_cast<unsigned>(state.group);
}

// Falls back to the first group when the server can't tell.
unsigned group_in_force(_XDisplay* display) {
  XkbStateRec state{};
  if (XkbGetState(display, XkbUseCoreKbd, &state) != Success) return 0;
  return state.group;
}

// Two passes: the first records what each key gives in its own groups, the second derives from
// that the chord code of each key for each group that may be in force. When the map can't be
// fetched the tables keep their initial state.
X11KeyMap::X11KeyMap(_XDisplay* display) {
  // Asked of the server, not of Xlib's copy, which lags behind a change until its
  // MappingNotify has been read.
  XkbDescPtr xkb = XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
  if (xkb == nullptr) return;
  // Without names the keys get no place, and the fallback to US places at the end is skipped.
  const bool named = XkbGetNames(display, XkbKeyNamesMask, xkb) == Success && xkb->names != nullptr &&
                     xkb->names->keys != nullptr;
  const unsigned max = std::min<unsigned>(xkb->max_key_code, keys_.size() - 1);
  // What each key gives with or without Shift in each of its groups: the chords count a letter
  // a layout has only with Shift (Hebrew's Latin capitals, French digits) as the key's.
  std::array<std::array<std::uint32_t, max_groups>, 256> shifted_vks{};
  for (unsigned keycode = xkb->min_key_code; keycode <= max; ++keycode) {
    Key& key = keys_[keycode];
    key.groups = std::min<unsigned>(XkbKeyNumGroups(xkb, keycode), max_groups);
    key.group_info = XkbKeyGroupInfo(xkb, keycode);
    if (named) key.place = place_vk(xkb->names->keys[keycode].name);
    bool bound = false;
    for (unsigned group = 0; group < key.groups; ++group) {
      const int width = XkbKeyGroupWidth(xkb, keycode, group);
      for (int level = 0; level < width; ++level) {
        const KeySym symbol = XkbKeySymEntry(xkb, keycode, level, group);
        if (symbol == NoSymbol) continue;
        bound = true;
        if (level == 0) {
          key.group_keysyms[group] = symbol;
          key.group_vks[group] = vk_of_keysym(symbol);
        }
        if (level > 0 && level == shift_level(xkb, keycode, group)) key.shifted_keysyms[group] = symbol;
        // The levels beyond Shift's need AltGr: no chord reaches them.
        if (level < 2 && shifted_vks[keycode][group] == 0) shifted_vks[keycode][group] = vk_of_keysym(symbol);
      }
    }
    // No symbol in any group or level: the key is spare.
    if (!bound) unbound_.push_back(keycode);
    groups_ = std::max(groups_, key.groups);
  }
  for (unsigned in_force = 0; in_force < max_groups; ++in_force) {
    bool latin_letters = false;
    for (unsigned keycode = xkb->min_key_code; keycode <= max; ++keycode) {
      Key& key = keys_[keycode];
      const auto own = group_of(key, in_force);
      std::uint32_t& vk = key.chord_vks[in_force];
      if (own) vk = shifted_vks[keycode][*own];
      // Tested before the loop below borrows codes from other groups: a borrowed letter would make
      // a Cyrillic group look Latin and keep it from the US places.
      if (named && is_letter(vk) && place_vk(xkb->names->keys[keycode].name) != 0) latin_letters = true;
      // A key that gives nothing the chords know in this group keeps its code of another.
      for (unsigned group = 0; group < key.groups && vk == 0; ++group) vk = shifted_vks[keycode][group];
    }
    if (!named || latin_letters) continue;
    // A group without Latin letters takes the US codes for the main block, replacing what was
    // found above: under a Russian layout the key AC01 becomes 'A'. Keys outside the block keep
    // their codes.
    for (unsigned keycode = xkb->min_key_code; keycode <= max; ++keycode) {
      if (const std::uint32_t vk = place_vk(xkb->names->keys[keycode].name)) keys_[keycode].chord_vks[in_force] = vk;
    }
  }
  XkbFreeKeyboard(xkb, 0, True);
}

std::uint32_t X11KeyMap::vk_of(unsigned keycode, unsigned group) const {
  return keycode < keys_.size() ? keys_[keycode].chord_vks[group % max_groups] : 0;
}

// Goes by the key's position whatever the layout gives there. Where two keys share a code, as AC12
// and BKSL do with 220, the lower keycode wins. 0 is refused because it marks the keys without a
// place.
std::optional<unsigned> X11KeyMap::keycode_at_place(std::uint32_t vk) const {
  if (vk == 0) return std::nullopt;
  for (unsigned keycode = 0; keycode < keys_.size(); ++keycode) {
    if (keys_[keycode].place == vk) return keycode;
  }
  return std::nullopt;
}

// Searches the codes vk_of returns, so the two agree, except that a folded modifier is looked up
// as its left-hand key: 16 finds the key of 160.
std::optional<unsigned> X11KeyMap::keycode_of(std::uint32_t vk, unsigned group) const {
  if (vk == 0) return std::nullopt;
  vk = unfolded(vk);
  for (unsigned keycode = 0; keycode < keys_.size(); ++keycode) {
    if (keys_[keycode].chord_vks[group % max_groups] == vk) return keycode;
  }
  return std::nullopt;
}

// The group a key uses while `group` is in force, as a key may have fewer groups than the
// keyboard. For a key with two groups, group 2 becomes 1 when clamped and 0 when wrapped, the
// default; a redirect to a group the key lacks gives 0. A key without groups returns early, which
// also keeps the modulo from dividing by zero.
std::optional<unsigned> X11KeyMap::group_of(const Key& key, unsigned group) {
  if (key.groups == 0) return std::nullopt;
  if (group < key.groups) return group;
  switch (XkbOutOfRangeGroupInfo(key.group_info)) {
    case XkbClampIntoRange: return key.groups - 1;
    case XkbRedirectIntoRange: {
      const unsigned target = XkbOutOfRangeGroupNumber(key.group_info);
      return target < key.groups ? target : 0;
    }
    default: return group % key.groups;
  }
}

// A key that gives the keysym without Shift wins over one that needs it, even at a higher keycode,
// so the first shifted match is only remembered until the search ends.
std::optional<X11KeyMap::Typing> X11KeyMap::key_typing(unsigned long keysym, unsigned group) const {
  if (keysym == 0) return std::nullopt;
  std::optional<Typing> shifted;
  for (unsigned keycode = 0; keycode < keys_.size(); ++keycode) {
    const auto key_group = group_of(keys_[keycode], group);
    if (!key_group) continue;
    if (keys_[keycode].group_keysyms[*key_group] == keysym) return Typing{keycode, false};
    if (!shifted && keys_[keycode].shifted_keysyms[*key_group] == keysym) shifted = Typing{keycode, true};
  }
  return shifted;
}

// Goes by what the keys give without Shift, not by the chord codes with their borrowed and US
// fallbacks. The group in force is tried first; a match elsewhere also names the group to be in.
// With a Russian group 1 in force and a US group 0, 'A' gives its key together with group 0.
std::optional<X11KeyMap::Press> X11KeyMap::key_carrying(std::uint32_t vk, unsigned group) const {
  if (vk == 0) return std::nullopt;
  vk = unfolded(vk);
  auto find = [&](unsigned in_group) -> std::optional<unsigned> {
    for (unsigned keycode = 0; keycode < keys_.size(); ++keycode) {
      const auto key_group = group_of(keys_[keycode], in_group);
      if (key_group && keys_[keycode].group_vks[*key_group] == vk) return keycode;
    }
    return std::nullopt;
  };
  if (auto keycode = find(group)) return Press{*keycode, std::nullopt};
  for (unsigned other = 0; other < groups_; ++other) {
    if (other == group) continue;
    if (auto keycode = find(other)) return Press{*keycode, other};
  }
  return std::nullopt;
}

}  // namespace tirnel::platform_linux
