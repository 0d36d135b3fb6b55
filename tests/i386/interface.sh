#!/usr/bin/env bash
# The object-module interface of app_i386 and screenelement_i386: their ELF
# format, the symbols each defines and leaves open, what they give each other
# and the literal strings of app_i386, checked with binutils.
# Usage: interface.sh CHECK; APP_OBJECT and ELEMENT_OBJECT from CTest, or the
# top-level build's.
set -u

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

build=${BUILD_DIR:-$(cd "$(dirname "$0")/../.." && pwd)/build}
APP_OBJECT=${APP_OBJECT:-$build/app_i386.o}
ELEMENT_OBJECT=${ELEMENT_OBJECT:-$build/screenelement_i386.o}
for object in "$APP_OBJECT" "$ELEMENT_OBJECT"; do
  [ -f "$object" ] || fail "$object was not built"
done

# --- The interface, as tables. Names as nm -C writes them, with libstdc++'s
# string spelt std::string and its ABI tag left out.

APP_DEFINES=(
  "App::App(std::string)"
  "App::getName() const"
  "App::setName(std::string)"
  "App::loopGame()"
  "App::inicialitzarSDL()"
  "App::handleKey(SDL_KeyboardEvent)"
  "App::finalitzarSDL()"
)
ELEMENT_DEFINES=(
  "ScreenElement::ScreenElement(std::string)"
  "ScreenElement::getName() const"
  "ScreenElement::setName(std::string)"
  "ScreenElement::getSurface() const"
  "ScreenElement::setSurface(SDL_Surface*)"
  "ScreenElement::getRectangle() const"
  "ScreenElement::setRectangle(SDL_Rect)"
)
# What app_i386 leaves open, by who provides it.
SCREEN_REFS=(
  "Screen::Screen(std::string)"
  "Screen::setName(std::string)"
  "Screen::getName() const"
  "Screen::createScreenElements(std::string)"
  "Screen::getScreenElement() const"
)
ELEMENT_REFS=(
  "ScreenElement::getName() const"
  "ScreenElement::getRectangle() const"
)
STATE_REFS=(currentResWidth currentResHeight screen font1 fgcolor_blanc color_fons_blau event sortir
  control_bucle_global)
SDL_REFS=(SDL_Init SDL_GetError SDL_ShowCursor SDL_EnableKeyRepeat SDL_GetVideoInfo SDL_SetVideoMode
  SDL_MapRGB SDL_FillRect SDL_UpperBlit SDL_UpdateRect SDL_PollEvent SDL_FreeSurface SDL_Quit)
TTF_REFS=(TTF_Init TTF_OpenFont TTF_RenderUTF8_Blended TTF_CloseFont)
LIBC_REFS=(printf)
APP_REFS=("${SCREEN_REFS[@]}" "${ELEMENT_REFS[@]}" "${STATE_REFS[@]}" "${SDL_REFS[@]}" "${TTF_REFS[@]}"
  "${LIBC_REFS[@]}")
# The standard library: libstdc++'s string and console stream, the code of
# theirs that is inlined (with the C library's memcpy and the like that it calls)
# and the C++ run time's support for static objects and exceptions. Extended
# regular expressions over whole names.
STDLIB_PATTERNS=(
  '^std::'
  '^operator (new|delete)\('
  '^__cxa_[a-z_]+$'
  '^__gxx_personality_v0$'
  '^_Unwind_Resume$'
  '^__dso_handle$'
  '^(memcpy|memmove|memcmp|memset|strlen)$'
)
# Never in app_i386, neither defined nor referred to.
APP_FORBIDDEN=(
  srf_surface rect_rectangle
  "ScreenElement::ScreenElement(std::string)"
  "ScreenElement::setName(std::string)"
  "ScreenElement::getSurface() const"
  "ScreenElement::setSurface(SDL_Surface*)"
  "ScreenElement::setRectangle(SDL_Rect)"
  "Screen::setScreenElement(ScreenElement)"
  SDL_WasInit TTF_Quit main
)
APP_LITERALS=(
  ""
  "new_game"
  "Problema en inicialitzar SDL"
  "No s'ha pogut inicialitzar SDL: %s\n"
  "No s'ha pogut inicialitzar SDL_ttf: %s\n"
  "./Bungee-Regular.ttf"
  "HE PITJAT LA TECLA 0"
)
# The label text comes from the Screen unit, never from app_i386.
LABEL_TEXT="Choose Game"

# --- Reading the objects.

# symbols OBJECT: "TYPE NAME" lines, one for each symbol outside the object's
# own locals, demangled and with the string type shortened as in the tables.
symbols() {
  nm -C --extern-only "$1" |
    sed -E 's/^[0-9a-f ]{8} ([A-Za-z]) /\1 /' |
    sed -e 's/std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >/std::string/g' \
      -e 's/\[abi:cxx11\]//g' |
    sort -u
}
undefined() { symbols "$1" | sed -n 's/^[Uvw] //p'; }
# Strong definitions: code (T) or data of any kind.
strong() { symbols "$1" | sed -n 's/^[ABCDGRST] //p'; }
weak() { symbols "$1" | sed -n 's/^[VWu] //p'; }
data() { symbols "$1" | sed -n 's/^[BCDGRSVu] //p'; }

table() { printf '%s\n' "$@" | sort -u; }

is_stdlib() {
  local pattern
  for pattern in "${STDLIB_PATTERNS[@]}"; do
    [[ $1 =~ $pattern ]] && return 0
  done
  return 1
}

# same_set WHAT WANT_FILE GOT_FILE
same_set() {
  if ! cmp -s "$2" "$3"; then
    echo "--- $1: missing (<) and unexpected (>):" >&2
    diff "$2" "$3" | grep '^[<>]' >&2
    fail "$1 differ from the interface"
  fi
}

# only_stdlib WHAT: every line of standard input is the standard library's.
only_stdlib() {
  local name bad=()
  while IFS= read -r name; do
    is_stdlib "$name" || bad+=("$name")
  done
  if [ ${#bad[@]} -gt 0 ]; then
    printf '  %s\n' "${bad[@]}" >&2
    fail "$1 that are not the standard library's"
  fi
}

# --- The checks.

# @case interface format
check_format() {
  local object field want got
  for object in "$APP_OBJECT" "$ELEMENT_OBJECT"; do
    while IFS='|' read -r field want; do
      got=$(readelf -h "$object" | sed -n "s/^ *$field: *//p")
      [ "$got" = "$want" ] || fail "${object##*/}: $field is '$got', expected '$want'"
    done <<'EOF'
Class|ELF32
Data|2's complement, little endian
Type|REL (Relocatable file)
Machine|Intel 80386
EOF
    # Left unlinked: nothing to load, no entry, no program headers.
    [ "$(readelf -h "$object" | sed -n 's/^ *Number of program headers: *//p')" = 0 ] ||
      fail "${object##*/} has program headers"
  done
}

# defines_exactly OBJECT NAME DEFINITION...: OBJECT's strong definitions are
# the DEFINITIONs; its weak ones are instances of inline standard-library code,
# nothing of its own; and it holds no state, every global being the linking
# program's.
defines_exactly() {
  local object=$1 name=$2 tmp state
  shift 2
  tmp=$(mktemp -d)
  table "$@" >"$tmp/want"
  strong "$object" >"$tmp/got"
  same_set "$name's strong definitions" "$tmp/want" "$tmp/got"
  weak "$object" | only_stdlib "weak definitions in $name"
  state=$(data "$object")
  [ -z "$state" ] || fail "$name defines data: $state"
  rm -rf "$tmp"
}

# @case interface app_defines
check_app_defines() { defines_exactly "$APP_OBJECT" app_i386 "${APP_DEFINES[@]}"; }

# @case interface app_open_refs
check_app_open_refs() {
  local ref refs missing=()
  refs=$(undefined "$APP_OBJECT")
  for ref in "${APP_REFS[@]}"; do
    grep -qxF -- "$ref" <<<"$refs" || missing+=("$ref")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    printf '  %s\n' "${missing[@]}" >&2
    fail "app_i386 does not refer to these"
  fi
  # Everything else that it leaves open is the standard library's.
  grep -vxF -f <(table "${APP_REFS[@]}") <<<"$refs" | only_stdlib "open references of app_i386"
}

# @case interface app_forbidden
check_app_forbidden() {
  local all name found=()
  all=$(symbols "$APP_OBJECT" | cut -c3-)
  for name in "${APP_FORBIDDEN[@]}"; do
    if grep -qxF -- "$name" <<<"$all"; then found+=("$name"); fi
  done
  if [ ${#found[@]} -gt 0 ]; then
    printf '  %s\n' "${found[@]}" >&2
    fail "app_i386 defines or refers to these"
  fi
  local screen_code
  screen_code=$( { strong "$APP_OBJECT"; weak "$APP_OBJECT"; } | grep '^Screen::' || true)
  [ -z "$screen_code" ] || fail "app_i386 holds Screen code: $screen_code"
}

# @case interface screenelement
check_screenelement() {
  defines_exactly "$ELEMENT_OBJECT" screenelement_i386 "${ELEMENT_DEFINES[@]}"
  # No SDL call, no shared display state, no console: the string's code only.
  local console
  console=$(undefined "$ELEMENT_OBJECT" | grep -e 'ostream' -e '^std::cout$' -e '^std::ios_base' -e '^printf$' || true)
  [ -z "$console" ] || fail "screenelement_i386 writes to the console: $console"
  undefined "$ELEMENT_OBJECT" | only_stdlib "open references of screenelement_i386"
}

# @case interface between
check_between() {
  local tmp
  tmp=$(mktemp -d)
  # What each gives the other, as sets of mangled names.
  nm --defined-only --extern-only "$ELEMENT_OBJECT" | awk '{print $3}' | sort -u >"$tmp/element_defs"
  nm --defined-only --extern-only "$APP_OBJECT" | awk '{print $3}' | sort -u >"$tmp/app_defs"
  nm -u "$APP_OBJECT" | awk '{print $2}' | sort -u >"$tmp/app_refs"
  nm -u "$ELEMENT_OBJECT" | awk '{print $2}' | sort -u >"$tmp/element_refs"
  comm -12 "$tmp/app_refs" "$tmp/element_defs" | c++filt |
    sed -e 's/std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >/std::string/g' \
      -e 's/\[abi:cxx11\]//g' | sort -u >"$tmp/given"
  table "${ELEMENT_REFS[@]}" >"$tmp/want"
  same_set "references of app_i386 that screenelement_i386 satisfies" "$tmp/want" "$tmp/given"
  local back
  back=$(comm -12 "$tmp/element_refs" "$tmp/app_defs")
  [ -z "$back" ] || fail "screenelement_i386 refers to app_i386: $back"
  # Linked together, those two are resolved and every other reference stays open.
  ld -m elf_i386 -r -o "$tmp/both.o" "$APP_OBJECT" "$ELEMENT_OBJECT" || fail "ld -r of the two modules failed"
  nm -u "$tmp/both.o" | awk '{print $2}' | sort -u >"$tmp/both_refs"
  sort -u "$tmp/app_refs" "$tmp/element_refs" | comm -23 - "$tmp/element_defs" >"$tmp/want_refs"
  same_set "open references of the two linked together" "$tmp/want_refs" "$tmp/both_refs"
  rm -rf "$tmp"
}

# literal_strings OBJECT: the literal strings of the object's read-only string
# sections, one a line, with a line end inside written as \n. Consecutive NULs
# are an empty literal in a section aligned to 1 byte, and padding otherwise.
literal_strings() {
  local object=$1 name flags align tmp s
  tmp=$(mktemp)
  readelf -S -W "$object" | sed -n 's/^ *\[ *[0-9]*\] //p' | while read -r name _ _ _ _ _ flags _ _ align; do
    case "$name" in .rodata*) ;; *) continue ;; esac
    [[ $flags == *S* ]] || { echo "NOT-STRINGS $name"; continue; }
    objcopy -O binary --only-section="$name" "$object" "$tmp"
    while IFS= read -r -d '' s; do
      [ -z "$s" ] && [ "$align" != 1 ] && continue
      printf '%s\n' "${s//$'\n'/\\n}"
    done <"$tmp"
  done
  rm -f "$tmp"
}

# @case interface literals
check_literals() {
  local tmp
  tmp=$(mktemp -d)
  # Each literal once, as a set: the compiler keeps one copy of each.
  printf '%s\n' "${APP_LITERALS[@]}" | sort >"$tmp/want"
  literal_strings "$APP_OBJECT" | sort >"$tmp/got"
  same_set "literals of app_i386" "$tmp/want" "$tmp/got"
  if grep -qaF "$LABEL_TEXT" "$APP_OBJECT"; then fail "app_i386 holds the label text '$LABEL_TEXT'"; fi
  literal_strings "$ELEMENT_OBJECT" >"$tmp/element"
  [ ! -s "$tmp/element" ] || fail "screenelement_i386 has literals: $(cat "$tmp/element")"
  rm -rf "$tmp"
}

if [ $# -eq 0 ] || ! declare -F "check_${1:-}" >/dev/null; then
  echo "usage: ${0##*/} CHECK; CHECK is one of: $(declare -F | sed -n 's/^declare -f check_//p' | paste -sd ' ')" >&2
  exit 2
fi
"check_$1"
