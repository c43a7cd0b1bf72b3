/*
 * Keeps the start-up script of each supported shell as text and hands it out whole. The bash texts
 * join one of two heads to a shared tail; the four zsh texts come from one builder, and only the
 * .zshrc text gets the hooks; fish and PowerShell go out as written. Once loaded, a script prints
 * D with the last status, then A, puts B in the prompt and sends C with the command text when a
 * line is accepted. The joined texts are built on first use and kept until the program ends, so
 * callers may hold the returned references and views.
 */
#include "modules/pty/integration_scripts.hpp"

namespace tavro::pty::scripts {
namespace {

// Everything after the user's files: the hooks, then one prompt pass so the first prompt is
// framed like the others. Closes the guard's `if`.
constexpr std::string_view kBashHooks = R"__(__TAVRO_HOOKS_LOADED=1
__tavro_empty=
__tavro_block_seen=0
__tavro_raw=
__tavro_user_ps1=${PS1-}
__tavro_b_injected=
__tavro_hist_next=
__tavro_host=${HOSTNAME-}
if [ -z "$__tavro_host" ]; then
    __tavro_host=$(uname -n 2>/dev/null)
fi

# Percent-encodes every byte outside the unreserved set into __tavro_url.
__tavro_urlencode() {
    local LC_ALL=C __tavro_s=$1 __tavro_c __tavro_i
    __tavro_url=
    for (( __tavro_i = 0; __tavro_i < ${#__tavro_s}; __tavro_i++ )); do
        __tavro_c=${__tavro_s:__tavro_i:1}
        case $__tavro_c in
            [A-Za-z0-9/._~-]) __tavro_url+=$__tavro_c ;;
            *) builtin printf -v __tavro_c '%%%02X' "'$__tavro_c"; __tavro_url+=$__tavro_c ;;
        esac
    done
}

__tavro_prompt() {
    local __tavro_status=$?
    __tavro_c_pending=0
    builtin printf '\e]133;D;%s\e\\' "$__tavro_status"
    __tavro_urlencode "$PWD"
    builtin printf '\e]7;file://%s%s\e\\' "$__tavro_host" "$__tavro_url"
    if [ -n "${TAVRO_BLOCKS-}" ]; then
        # The raw view shows the user's own prompt; the command line starts after it.
        if [ -n "$__tavro_raw" ]; then
            PS1=$'\n\n'"$__tavro_user_ps1"'\[\e]133;B\e\\\]'
        elif [ "$__tavro_block_seen" = 1 ]; then
            PS1=$'\n\n''\[\e]133;B\e\\\]'
        else
            PS1=$'\n''\[\e]133;B\e\\\]'
        fi
    elif [ -z "$__tavro_b_injected" ]; then
        PS1='\[\e]133;B\e\\\]'"${PS1-}"
        __tavro_b_injected=1
    fi
    # The number history gives the next line, if it keeps it.
    __tavro_hist_next=${HISTCMD-}
    builtin printf '\e]133;A\e\\'
    return "$__tavro_status"
}

# Runs inside PS0's command substitution: the C mark with the line just read. When history
# did not keep the line (ignorespace, ignoredups, history off) the DEBUG trap below writes the
# mark with the command about to run; without that trap, the mark goes without text.
__tavro_command_mark() {
    if [ "${__tavro_c_pending-}" = 1 ] && [ -n "${__tavro_debug_trap-}" ]; then
        return 0
    fi
    local __tavro_line __tavro_cmd=
    __tavro_line=$(HISTTIMEFORMAT= builtin history 1 2>/dev/null)
    if [[ $__tavro_line =~ ^[[:space:]]*([0-9]+)\*?[[:space:]][[:space:]](.*)$ ]] &&
        [ "${BASH_REMATCH[1]}" = "${__tavro_hist_next-}" ]; then
        __tavro_cmd=${BASH_REMATCH[2]//[[:cntrl:]]/ }
        __tavro_cmd=${__tavro_cmd:0:256}
    fi
    builtin printf '\e]133;C;%s\e\\' "$__tavro_cmd"
}

# The first command of a line that history did not keep.
__tavro_debug() {
    [ "${__tavro_c_pending-}" = 1 ] || return 0
    __tavro_c_pending=0
    case $1 in
        __tavro_prompt*) return 0 ;;
    esac
    local __tavro_cmd=${1//[[:cntrl:]]/ }
    builtin printf '\e]133;C;%s\e\\' "${__tavro_cmd:0:256}"
    return 0
}
if [ -z "$(trap -p DEBUG)" ]; then
    __tavro_debug_trap=1
    trap '__tavro_debug "$BASH_COMMAND"' DEBUG
fi

case ";${PROMPT_COMMAND-};" in
    *";__tavro_prompt;"*) ;;
    ";;") PROMPT_COMMAND=__tavro_prompt ;;
    *) PROMPT_COMMAND="__tavro_prompt;${PROMPT_COMMAND}" ;;
esac

# The block view switches to the raw view and back with two keys of its own (an empty line
# then draws the next prompt).
if [ -n "${TAVRO_BLOCKS-}" ]; then
    for __tavro_map in emacs vi-insert vi-command; do
        builtin bind -m "$__tavro_map" -x '"\e[9001~": __tavro_raw=1' 2>/dev/null
        builtin bind -m "$__tavro_map" -x '"\e[9002~": __tavro_raw=' 2>/dev/null
    done
    unset __tavro_map
fi

# PS0 is expanded, never run: the arithmetic side effect records that a command ran.
if (( BASH_VERSINFO[0] > 4 || (BASH_VERSINFO[0] == 4 && BASH_VERSINFO[1] >= 4) )); then
    PS0='${__tavro_empty:$((__tavro_c_pending=(HISTCMD!=__tavro_hist_next+1))):0}$(__tavro_command_mark)${__tavro_empty:$((__tavro_block_seen=1)):0}'"${PS0-}"
fi

true
__tavro_prompt
fi
true
)__";

// The `if` opened here is closed by the last lines of kBashHooks, so this head is not a valid
// script alone. The user's file has to run before the hooks because they save PS1, check for a
// DEBUG trap and extend PROMPT_COMMAND as they find them. With PROMPT_COMMAND=foo the result is
// `__tavro_prompt;foo`: ours goes first so that `$?` still holds the command's status, and it
// returns that status for foo to see.
constexpr std::string_view kBashLocalHead = R"__(# tavro-shell-integration (bashrc)
if [ -z "${__TAVRO_HOOKS_LOADED-}" ]; then
if [ -f "$HOME/.bashrc" ]; then
    . "$HOME/.bashrc"
fi
)__";

// Leaves the same `if` open for kBashHooks to close. System files come before the user's, so the
// user's settings win. The `elif` chain reads only the first login file found: with both
// .bash_profile and .profile present, .profile is skipped, as in a real login shell. ~/.bashrc is
// read last, whichever login file was found.
constexpr std::string_view kBashWslHead = R"__(# tavro-shell-integration (bashrc)
if [ -z "${__TAVRO_HOOKS_LOADED-}" ]; then
# bash skips --rcfile in login shells: read what a login shell reads.
if [ -f /etc/profile ]; then
    . /etc/profile
fi
if [ -f /etc/bashrc ]; then
    . /etc/bashrc
fi
if [ -f "$HOME/.bash_profile" ]; then
    . "$HOME/.bash_profile"
elif [ -f "$HOME/.bash_login" ]; then
    . "$HOME/.bash_login"
elif [ -f "$HOME/.profile" ]; then
    . "$HOME/.profile"
fi
if [ -f "$HOME/.bashrc" ]; then
    . "$HOME/.bashrc"
fi
)__";

// Reads the user's file of the same name with ZDOTDIR set as the user's files expect it,
// notes where the user's files live (a user .zshenv may move ZDOTDIR) and puts ours back.
std::string zsh_user_file(std::string_view name) {
    // The name comes without its leading dot, which the text below adds: "zshrc" gives
    // `$ZDOTDIR/.zshrc`. It is pasted into shell code unescaped, so pass only plain literals, as
    // the four callers do.
    std::string s = "# tavro-shell-integration (";
    s += name;
    // The first character of this raw string closes the parenthesis opened in the heading. Our
    // folder is saved before ZDOTDIR is pointed at the user's. If the user's folder turns out to
    // be ours, HOME is used instead; otherwise the script would find and source itself without
    // end.
    s += R"__()
typeset -g __tavro_zdotdir=$ZDOTDIR
ZDOTDIR=${TAVRO_USER_ZDOTDIR:-$HOME}
[[ $ZDOTDIR != "$__tavro_zdotdir" ]] || ZDOTDIR=$HOME
if [[ -f $ZDOTDIR/.)__";
    s += name;
    // The string stops right after the dot so that the name joins on with no gap. `builtin` keeps
    // a user's function called source from taking the call.
    s += R"__( ]]; then
    builtin source "$ZDOTDIR/.)__";
    s += name;
    // Starts with the quote that ends the source path. The export comes after the user's file has
    // run and before ZDOTDIR is put back: if .zshenv sets ZDOTDIR to ~/.config/zsh, the next
    // script reads ~/.config/zsh/.zprofile. Putting our folder back is what makes zsh go on to our
    // next file; without it the hooks in our .zshrc would never load.
    s += R"__("
fi
export TAVRO_USER_ZDOTDIR=${ZDOTDIR:-$HOME}
ZDOTDIR=$__tavro_zdotdir
)__";
    return s;
}

// The loaded flag is kept unexported (`+x`), so a zsh started inside this one installs its own
// hooks. __tavro_precmd must save `$?` before `emulate`, which would overwrite it. A PS1 without
// the B mark counts as newly set by the user, so in block mode it is saved before being replaced.
// After `clear`, __tavro_preexec resets __tavro_block_seen and the next __tavro_precmd wipes the
// screen, so that prompt gets one newline instead of three. `%{` and `%}` tell zsh the mark takes
// no width; without them line editing would misplace the cursor.
constexpr std::string_view kZshHooks = R"__(
if [[ -z ${__TAVRO_HOOKS_LOADED-} ]]; then
    typeset -g +x __TAVRO_HOOKS_LOADED=1
    typeset -gi __tavro_block_seen=0 __tavro_clearing=0
    typeset -g __tavro_host=${HOST-} __tavro_raw= __tavro_user_ps1=$PS1

    __tavro_osc7() {
        emulate -L zsh
        local LC_ALL=C
        local p=$PWD url= c
        local -i i
        for (( i = 1; i <= $#p; i++ )); do
            c=$p[i]
            if [[ $c == [A-Za-z0-9/._~-] ]]; then
                url+=$c
            else
                builtin printf -v c '%%%02X' "'$c"
                url+=$c
            fi
        done
        builtin print -rn -- $'\e]7;file://'"$__tavro_host$url"$'\e\\'
    }

    __tavro_precmd() {
        local __tavro_status=$?
        emulate -L zsh
        builtin print -rn -- $'\e]133;D;'"$__tavro_status"$'\e\\'
        __tavro_osc7
        if (( __tavro_clearing )); then
            __tavro_clearing=0
            builtin print -rn -- $'\e[2J\e[H'
        fi
        if [[ -n ${TAVRO_BLOCKS-} ]]; then
            # A prompt framework may have rebuilt the user's prompt since the last time.
            [[ $PS1 == *$'\e]133;B'* ]] || __tavro_user_ps1=$PS1
            if [[ -n $__tavro_raw ]]; then
                PS1=$'\n\n\n'"$__tavro_user_ps1"$'%{\e]133;B\e\\%}'
            elif (( __tavro_block_seen )); then
                PS1=$'\n\n\n%{\e]133;B\e\\%}'
            else
                PS1=$'\n%{\e]133;B\e\\%}'
            fi
            RPS1=
        elif [[ $PS1 != *$'\e]133;B'* ]]; then
            # A prompt framework may have rebuilt the prompt since the last time.
            PS1=$'%{\e]133;B\e\\%}'$PS1
        fi
        builtin print -rn -- $'\e]133;A\e\\'
    }

    __tavro_preexec() {
        emulate -L zsh
        local cmd=$1
        if [[ -n ${TAVRO_BLOCKS-} ]]; then
            local -a words
            words=(${(z)cmd})
            if [[ ${words[1]-} == (clear|cls) ]]; then
                __tavro_block_seen=0
                __tavro_clearing=1
            else
                __tavro_block_seen=1
            fi
        fi
        cmd=${cmd//[[:cntrl:]]/ }
        builtin print -rn -- $'\e]133;C;'"${cmd[1,256]}"$'\e\\'
    }

    # The hook arrays directly: add-zsh-hook may already be loaded by a prompt framework (and
    # autoload +X then fails), and the arrays are what it fills anyway.
    typeset -ga precmd_functions preexec_functions
    (( ${precmd_functions[(Ie)__tavro_precmd]} )) || precmd_functions+=(__tavro_precmd)
    (( ${preexec_functions[(Ie)__tavro_preexec]} )) || preexec_functions+=(__tavro_preexec)

    # Alt+f stops at the end of the word, as in other terminals.
    if [[ $(builtin bindkey '^[f' 2>/dev/null) == *' forward-word' ]] &&
        zle -la emacs-forward-word 2>/dev/null; then
        builtin bindkey '^[f' emacs-forward-word
    fi

    if [[ -n ${TAVRO_BLOCKS-} ]]; then
        # The block view switches to the raw view and back with two keys of its own.
        __tavro_raw_on() { __tavro_raw=1 }
        __tavro_raw_off() { __tavro_raw= }
        zle -N __tavro_raw_on
        zle -N __tavro_raw_off
        for __tavro_map in emacs viins vicmd; do
            builtin bindkey -M $__tavro_map $'\e[9001~' __tavro_raw_on
            builtin bindkey -M $__tavro_map $'\e[9002~' __tavro_raw_off
        done
        unset __tavro_map
        # Start-up output must not push the first prompt down.
        builtin print -rn -- $'\e[2J\e[H'
    fi

    true
    __tavro_precmd
fi
true
)__";

// __tavro_install_prompt can run repeatedly: it copies fish_prompt to __tavro_user_prompt only
// when that function was not defined by this script. Copying our own would make the prompt call
// itself. __tavro_set_status exists only to put the command's status back into `$status` before
// the user's prompt runs. Paths are split at the slashes before escaping, so `/a b/c` becomes
// `/a%20b/c`. Control characters in a command turn into spaces, since an escape byte there could
// end the C mark early.
constexpr std::string_view kFish = R"__(# tavro-shell-integration (fish)
if set -q TAVRO_TERMINAL; and not set -q __TAVRO_HOOKS_LOADED
    set -g __TAVRO_HOOKS_LOADED 1
    set -g __tavro_block_seen 0
    set -g __tavro_osc \e]
    set -g __tavro_st \e\\
    set -g __tavro_script (status current-filename)
    set -g __tavro_host (uname -n 2>/dev/null)
    test -n "$__tavro_host"; or set -g __tavro_host localhost

    # The stock greeting goes; one the user wrote stays.
    if not functions -q fish_greeting
        or string match -q -- "$__fish_data_dir/*" (functions --details fish_greeting)
        function fish_greeting
        end
    end

    function __tavro_marks --argument-names last_status
        set -l parts (string split / -- $PWD)
        set -l url (string join / -- (string escape --style=url -- $parts))
        printf '%s133;D;%s%s' $__tavro_osc $last_status $__tavro_st
        printf '%s7;file://%s%s%s' $__tavro_osc "$__tavro_host" "$url" $__tavro_st
        printf '%s133;A%s' $__tavro_osc $__tavro_st
    end

    function __tavro_set_status --argument-names value
        return $value
    end

    # The user's own prompt (seeing the status the command left), else a plain one.
    function __tavro_own_prompt --argument-names last_status
        if functions -q __tavro_user_prompt
            __tavro_set_status $last_status
            __tavro_user_prompt
        else
            printf '%s > ' (prompt_pwd)
        end
    end

    # Run at load and again after the user's configuration, which may bring its own prompt.
    function __tavro_install_prompt
        if functions -q fish_prompt; and test (functions --details fish_prompt) != "$__tavro_script"
            functions -e __tavro_user_prompt
            functions -c fish_prompt __tavro_user_prompt
        end
        if test -n "$TAVRO_BLOCKS"
            function fish_right_prompt
            end
            function fish_greeting
            end
            function fish_mode_prompt
            end
            function fish_prompt
                set -l last_status $status
                __tavro_marks $last_status
                if set -q __tavro_raw[1]
                    # The raw view shows the user's own prompt; the command line starts after it.
                    printf '\n\n'
                    __tavro_own_prompt $last_status
                else if test $__tavro_block_seen = 1
                    printf '\n\n'
                else
                    printf '\n'
                end
                printf '%s133;B%s' $__tavro_osc $__tavro_st
            end
            # The block view switches to the raw view and back with two keys of its own.
            for mode in default insert
                bind -M $mode \e\[9001~ 'set -g __tavro_raw 1'
                bind -M $mode \e\[9002~ 'set -e __tavro_raw'
            end
        else
            function fish_prompt
                set -l last_status $status
                __tavro_marks $last_status
                __tavro_own_prompt $last_status
                printf '%s133;B%s' $__tavro_osc $__tavro_st
            end
        end
    end

    function __tavro_preexec --on-event fish_preexec
        set -g __tavro_block_seen 1
        set -l cmd (string replace -ra '[\x00-\x1f\x7f]' ' ' -- $argv[1] | string collect)
        set -l text (string sub -l 256 -- "$cmd" | string collect)
        printf '%s133;C;%s%s' $__tavro_osc "$text" $__tavro_st
    end

    __tavro_install_prompt
end
)__";

// The prompt function reads `$?` and LASTEXITCODE before anything else can change them, and puts
// LASTEXITCODE back at the end because the user's prompt may run programs. Its marks are part of
// the returned string, so they stay in order with the prompt text; the reader's C mark is written
// straight to the console, because what the reader returns is the command itself. `C:\a b` is
// reported as `/C%3A/a%20b`. Commands are cut at 256 UTF-16 units, or 255 when the cut would split
// a surrogate pair.
constexpr std::string_view kPowerShell = R"__(# tavro-shell-integration (PowerShell)
if ($global:__TAVRO_HOOKS_LOADED) { return }
$global:__TAVRO_HOOKS_LOADED = $true
$global:__tavro_block_seen = $false
$global:__tavro_readline_installed = $false

try {
    $__tavro_utf8 = New-Object System.Text.UTF8Encoding $false
    [Console]::InputEncoding = $__tavro_utf8
    [Console]::OutputEncoding = $__tavro_utf8
    $global:OutputEncoding = $__tavro_utf8
} catch {}

if (Test-Path Function:\prompt) {
    $global:__tavro_user_prompt_block = $function:prompt
    function global:__tavro_user_prompt { & $global:__tavro_user_prompt_block }
}

# Percent-encodes the UTF-8 bytes of a path outside the unreserved set.
function global:__tavro_url_path([string]$path) {
    $p = $path.Replace('\', '/')
    if ($p -match '^[A-Za-z]:') { $p = '/' + $p }
    $sb = New-Object System.Text.StringBuilder
    foreach ($b in [System.Text.Encoding]::UTF8.GetBytes($p)) {
        if (($b -ge 0x41 -and $b -le 0x5A) -or ($b -ge 0x61 -and $b -le 0x7A) -or
            ($b -ge 0x30 -and $b -le 0x39) -or $b -eq 0x2F -or $b -eq 0x2E -or
            $b -eq 0x5F -or $b -eq 0x7E -or $b -eq 0x2D) {
            [void]$sb.Append([char]$b)
        } else {
            [void]$sb.Append('%').Append($b.ToString('X2'))
        }
    }
    $sb.ToString()
}

# PSReadLine may load after the profile: wrap its reader from the first prompt that finds it.
function global:__tavro_install_readline {
    if ($global:__tavro_readline_installed) { return }
    if (-not (Test-Path Function:\PSConsoleHostReadLine)) { return }
    $global:__tavro_readline_installed = $true
    $global:__tavro_user_readline_block = $function:PSConsoleHostReadLine
    function global:PSConsoleHostReadLine {
        try {
            $line = & $global:__tavro_user_readline_block
        } catch {
            # Input must never stay broken: give the saved reader back.
            function global:PSConsoleHostReadLine { & $global:__tavro_user_readline_block }
            return ''
        }
        if ($line -is [string] -and $line.Trim().Length -gt 0) {
            $global:__tavro_block_seen = $true
            $cmd = [regex]::Replace($line, '[\x00-\x1F\x7F]', ' ')
            if ($cmd.Length -gt 256) {
                $cut = 256
                if ([char]::IsHighSurrogate($cmd[255])) { $cut = 255 }
                $cmd = $cmd.Substring(0, $cut)
            }
            $e = [char]27
            [Console]::Write("$e]133;C;$cmd$e\")
        }
        $line
    }
}

function global:prompt {
    $ok = $?
    $code = $global:LASTEXITCODE
    __tavro_install_readline
    if ($null -ne $code) { $st = $code } elseif ($ok) { $st = 0 } else { $st = 1 }
    $e = [char]27
    $out = "$e]133;D;$st$e\$e]133;A$e\"
    $loc = $executionContext.SessionState.Path.CurrentLocation
    if ($loc.Provider.Name -eq 'FileSystem') {
        $out += "$e]7;file://$([System.Environment]::MachineName)$(__tavro_url_path $loc.ProviderPath)$e\"
    }
    if ($env:TAVRO_BLOCKS) {
        if ($global:__tavro_block_seen) { $out += "`n`n" } else { $out += "`n" }
    } else {
        $user = $null
        try {
            if (Test-Path Function:\__tavro_user_prompt) { $user = (__tavro_user_prompt) -join '' }
        } catch {
            $user = $null
        }
        if ($null -eq $user) { $user = "PS $loc> " }
        $out += $user
    }
    $out += "$e]133;B$e\"
    $global:LASTEXITCODE = $code
    $out
}
)__";

}  // namespace

const std::string& bashrc() {
    // The hooks must come last, as they close the head's `if`. In them, PS0 sets its flags through
    // arithmetic inside a substring of an empty variable: it prints nothing, yet the assignment
    // stays in the shell, whereas one made inside `$(...)` would be lost with the subshell. Say
    // the prompt saved HISTCMD as 42. If it is 43 when PS0 expands, history kept the line and
    // __tavro_command_mark takes its text from entry 42; any other value sets __tavro_c_pending
    // and leaves the mark to the DEBUG trap, if ours is installed.
    static const std::string text = std::string(kBashLocalHead) + std::string(kBashHooks);
    return text;
}

const std::string& bashrc_wsl() {
    // Same tail as bashrc(), so a change to the hooks reaches both kinds of bash; only the files
    // read beforehand differ.
    static const std::string text = std::string(kBashWslHead) + std::string(kBashHooks);
    return text;
}

std::string_view zshenv() {
    // The view returned needs storage that outlives the call, hence the static string. The final
    // `true` leaves status 0 behind whatever the user's file did.
    static const std::string text = zsh_user_file("zshenv") + "true\n";
    return text;
}

std::string_view zprofile() {
    static const std::string text = zsh_user_file("zprofile") + "true\n";
    return text;
}

std::string_view zshrc() {
    // The hooks belong in this file because zsh reads .zshrc only in interactive shells, while
    // .zshenv is read by scripts too. They follow the user's part so that they see the user's
    // final PS1 and key bindings.
    static const std::string text = zsh_user_file("zshrc") + std::string(kZshHooks);
    return text;
}

std::string_view zlogin() {
    // In a login shell this runs after .zshrc, with the hooks already in place. A PS1 set by the
    // user's .zlogin is still picked up, because __tavro_precmd looks for the B mark before each
    // prompt.
    static const std::string text = zsh_user_file("zlogin") + "true\n";
    return text;
}

std::string_view fish() {
    // Views the constant directly, so nothing is built or copied.
    return kFish;
}

std::string_view powershell() {
    return kPowerShell;
}

// Converting twice changes nothing, since a line end that already has its CR is left alone:
// "a\nb\r\n" becomes "a\r\nb\r\n". A lone CR is kept, and empty input gives an empty string.
std::string to_crlf(std::string_view text) {
    std::string out;
    // A guess of one added CR per 32 characters, so 3200 bytes reserve 3300. Text with shorter
    // lines still converts correctly; the string just grows once more.
    out.reserve(text.size() + text.size() / 32);
    for (size_t i = 0; i < text.size(); ++i) {
        // The test for index 0 comes first so that text[i - 1] is never read before the start. It
        // looks at the input, not at `out`, so in "\n\n" both line ends get a CR.
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    return out;
}

}  // namespace tavro::pty::scripts
