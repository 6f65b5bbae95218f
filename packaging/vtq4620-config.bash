# bash completion for vtq4620-config.
_vtq4620_config_complete()
{
    local cur="${COMP_WORDS[COMP_CWORD]}"
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "--simulate --trace --screenshot --chinese --load --engineering --help --version" -- "$cur"))
    fi
}
complete -o default -F _vtq4620_config_complete vtq4620-config
