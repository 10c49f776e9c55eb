# bash completion for quenby: verbs, the options of each verb, their values, and files by
# extension (.nwa, .nwk, .ovk; .wav, .flac and folders for pack; folders for -o). Installed as
# share/bash-completion/completions/quenby; uses nothing but bash itself. The option lists are
# kept equal to the program's option table by tests/cli/completion_test.cpp.

_quenby_verbs="convert info test pack"
_quenby_every_verb="-q --quiet -h --help -V --version"
_quenby_options_convert="-o --output -j --jobs -r --recursive -n --no-clobber -c --stdout
  --memory -t --to --compression-level -v --verbose --progress --json"
_quenby_options_info="-r --recursive --json"
_quenby_options_test="-j --jobs -r --recursive --memory -v --verbose --progress --json"
_quenby_options_pack="-o --output -j --jobs -n --no-clobber -l --level --run-length
  --no-run-length --block-frames --like --effort --quality --size --ratio -v --verbose --progress
  --json"

# Adds to COMPREPLY the folders starting with $1, and the files whose extension (in any case) is
# one of the rest.
_quenby_files() {
  local cur=$1 name lower ext
  shift
  local IFS=$'\n'
  for name in $(compgen -d -- "$cur"); do COMPREPLY+=("$name"); done
  for name in $(compgen -f -- "$cur"); do
    [[ -d $name ]] && continue
    lower=${name,,}
    for ext in "$@"; do
      if [[ $lower == *."$ext" ]]; then
        COMPREPLY+=("$name")
        break
      fi
    done
  done
}

_quenby() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev= option= verb=convert first=1 i
  COMPREPLY=()
  # Outside a completion (as in a test), compopt has nothing to change.
  compopt -o filenames 2>/dev/null

  if ((COMP_CWORD > 1)); then
    case ${COMP_WORDS[1]} in
      convert | info | test | pack) verb=${COMP_WORDS[1]} first=2 ;;
    esac
  fi
  # After "--" every word is an INPUT.
  for ((i = first; i < COMP_CWORD; i++)); do
    if [[ ${COMP_WORDS[i]} == -- ]]; then
      if [[ $verb == pack ]]; then _quenby_files "$cur" wav flac; else _quenby_files "$cur" nwa nwk ovk; fi
      return 0
    fi
  done

  # The option whose value is being typed: "-o DIR", or "--opt=VALUE", which bash splits at "=".
  if ((COMP_CWORD > 0)); then prev=${COMP_WORDS[COMP_CWORD - 1]}; fi
  if [[ $cur == = ]]; then
    option=$prev cur=
  elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then
    option=${COMP_WORDS[COMP_CWORD - 2]}
  else
    option=$prev
  fi
  case $option in
    -o | --output)
      if [[ $verb == pack ]]; then _quenby_files "$cur" nwk ovk; else _quenby_files "$cur"; fi
      return 0 ;;
    --like)
      _quenby_files "$cur" nwa nwk ovk
      return 0 ;;
    --progress)
      COMPREPLY=($(compgen -W "auto plain bar" -- "$cur"))
      return 0 ;;
    -t | --to)
      COMPREPLY=($(compgen -W "wav flac" -- "$cur"))
      return 0 ;;
    --compression-level)
      COMPREPLY=($(compgen -W "0 1 2 3 4 5 6 7 8" -- "$cur"))
      return 0 ;;
    -l | --level)
      COMPREPLY=($(compgen -W "-1 0 1 2 3 4 5" -- "$cur"))
      return 0 ;;
    --effort)
      COMPREPLY=($(compgen -W "0 1 2 3 4 5 6 7 8 9" -- "$cur"))
      return 0 ;;
    --size)
      COMPREPLY=($(compgen -W "like" -- "$cur"))
      return 0 ;;
    -j | --jobs | --memory | --block-frames | --quality | --ratio)
      return 0 ;;
  esac

  if [[ $cur == -* ]]; then
    local options=_quenby_options_$verb
    COMPREPLY=($(compgen -W "${!options} $_quenby_every_verb" -- "$cur"))
    return 0
  fi
  if ((COMP_CWORD == 1)); then COMPREPLY=($(compgen -W "$_quenby_verbs" -- "$cur")); fi
  if [[ $verb == pack ]]; then _quenby_files "$cur" wav flac; else _quenby_files "$cur" nwa nwk ovk; fi
  return 0
}

complete -F _quenby quenby
