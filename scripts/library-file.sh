# Sourced by the scripts that need the library a build made. CMakeLists.txt
# names the library, once; each configure that builds it writes the path to
# BUILD-DIR/library-file, and the scripts take it from there.

# library_file BUILD-DIR: the path of the library that BUILD-DIR builds. Fails,
# naming the file it looked for, when that build was never configured.
library_file() {
  local file=$1/library-file path
  if [[ ! -f $file ]]; then
    echo "library-file: no $file: configure $1 first" >&2
    return 1
  fi
  read -r path <"$file"
  echo "$path"
}
