# Bash completion for orvamail: the commands, and each command's options as
# its own --help lists them, so the two never disagree.
_orvamail() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local commands="send queue config register unregister help"
  if ((COMP_CWORD == 1)); then
    mapfile -t COMPREPLY < <(compgen -W "$commands --help --version" -- "$cur")
    return
  fi
  local command=${COMP_WORDS[1]}
  if [[ $command == help ]]; then
    mapfile -t COMPREPLY < <(compgen -W "${commands% help}" -- "$cur")
    return
  fi
  local -a help_of=("$command")
  if ((COMP_CWORD == 2)) && [[ $cur != -* ]]; then
    case $command in
      queue) mapfile -t COMPREPLY < <(compgen -W clean -- "$cur") ;;
      config) mapfile -t COMPREPLY < <(compgen -W set -- "$cur") ;;
    esac
    ((${#COMPREPLY[@]})) && return
  fi
  [[ $command == config && ${COMP_WORDS[2]} == set ]] && help_of+=(set)
  if [[ $cur == -* ]]; then
    local options
    options=$("${COMP_WORDS[0]}" "${help_of[@]}" --help 2>/dev/null |
      grep -oE -- '--[a-z][a-z0-9-]*' | sort -u)
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    return
  fi
  mapfile -t COMPREPLY < <(compgen -f -- "$cur")
}
complete -o filenames -F _orvamail orvamail
