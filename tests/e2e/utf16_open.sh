#!/usr/bin/env bash
# Opens UTF-16 files of both byte orders through the real Open dialog, reads the editor's text
# back through the accessibility bus as the decoded text, and saves each back byte for byte.
source "$(dirname "$0")/e2e_lib.sh"

# Whether the file was written since it was stamped with the epoch.
written_since_stamp() {
    [ "$(stat -c %Y "$1")" != 0 ]
}

# Waits until the file has been written again since it was stamped with the epoch, then checks
# that it holds exactly the bytes kept in the copy.
expect_rewritten_as() {
    local path=$1 copy=$2
    wait_until "$path was not written" written_since_stamp "$path"
    cmp -s "$path" "$copy" && return 0
    echo "Expected bytes:" >&2
    od -c "$copy" >&2
    echo "Found in $path:" >&2
    od -c "$path" >&2
    fail "$path does not hold its old bytes"
}

start_x
enable_accessibility
start_app
text='café Straße αβγ 😀 𝄞\r\n中文 two\r\n'
for order in LE BE; do
    file="$E2E_TMP/files/wide-$order.txt"
    case $order in
    LE) printf '\xff\xfe' >"$file" ;;
    BE) printf '\xfe\xff' >"$file" ;;
    esac
    printf '%b' "$text" | iconv -f UTF-8 -t "UTF-16$order" >>"$file"
    cp "$file" "$file.orig"

    step "File > Open of the UTF-16 $order file through the real dialog"
    menu f o
    answer_open_dialog "$file"

    step "read the editor's text through the accessibility bus"
    expect_editor_text 'café Straße αβγ 😀 𝄞\n中文 two\n'

    step "File > Save writes the same bytes"
    touch -d @0 "$file"
    menu f s
    expect_rewritten_as "$file" "$file.orig"

    step "Ctrl+F4 closes the unchanged document without a question"
    focus "$E2E_MAIN"
    key ctrl+F4
    wait_until "the document did not close" titled_windows "wide-$order" -eq 0
done

step "Exit"
menu f x
expect_exit 0
