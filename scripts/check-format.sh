#!/usr/bin/env bash
# Lists the C and C++ files of the project (src/, include/, tools/, tests/, fuzz/, bench/ and
# examples/) that clang-format would change under .clang-format, and fails when there is any.
# Files git ignores are left out.
#
#   scripts/check-format.sh [--diff]
#
# --diff   show the changes clang-format would make, not only the file names
#
# The layout is that of Debian's clang-format 14 (scripts/install-deps.sh installs it); other
# versions lay out some constructs differently, so the script refuses them. CLANG_FORMAT names
# the program to use.
set -euo pipefail
cd "$(dirname "$0")/.."

show_diff=0
case "${1:-}" in
  "") ;;
  --diff) show_diff=1 ;;
  *) echo "usage: $0 [--diff]" >&2; exit 2 ;;
esac

format=${CLANG_FORMAT:-}
if [ -z "$format" ]; then
  for candidate in clang-format-14 clang-format; do
    if command -v "$candidate" > /dev/null; then format=$candidate; break; fi
  done
fi
if [ -z "$format" ]; then
  echo "check-format: no clang-format found (apt-get install clang-format-14)" >&2
  exit 2
fi
version=$("$format" --version)
if ! [[ "$version" =~ version\ 14\. ]]; then
  echo "check-format: $format is not clang-format 14: $version" >&2
  exit 2
fi

unformatted=()
while IFS= read -r -d '' file; do
  [ -f "$file" ] || continue
  if ! "$format" --style=file "$file" | cmp -s - "$file"; then
    unformatted+=("$file")
    if [ "$show_diff" = 1 ]; then
      "$format" --style=file "$file" | diff -u "$file" - | sed "2s|^+++ -|+++ $file (formatted)|" || true
    fi
  fi
done < <(git ls-files -z --cached --others --exclude-standard -- \
           'src/*.c' 'src/*.cpp' 'src/*.h' 'include/*.h' 'tools/*.c' 'tools/*.cpp' 'tools/*.h' \
           'tests/*.c' 'tests/*.cpp' 'tests/*.h' 'fuzz/*.c' 'fuzz/*.cpp' 'fuzz/*.h' \
           'bench/*.c' 'bench/*.cpp' 'bench/*.h' 'examples/*.c' 'examples/*.h' |
         sort -zu)

if [ ${#unformatted[@]} -gt 0 ]; then
  echo "check-format: ${#unformatted[@]} files differ from the layout clang-format gives them" \
       "(see .clang-format; fix with: $format -i FILE):" >&2
  printf '  %s\n' "${unformatted[@]}" >&2
  exit 1
fi
echo "check-format: every C and C++ file is formatted"
