# Turns CHANGELOG.md into a Debian-format changelog for the packages (a
# native package ships it as /usr/share/doc/PACKAGE/changelog.gz).
#   awk -v source=dorvel -v maintainer="NAME <MAIL>" -f debian-changelog.awk CHANGELOG.md
# Each "## VERSION - YYYY-MM-DD" section becomes one entry; each "- " item
# (under its "### Part" heading) becomes one "*" line, rewrapped to 78
# columns.
function flush_item() {
    if (item == "") return
    text = (part != "" ? part ": " : "") item
    gsub(/`/, "", text)
    n = split(text, words, " ")
    line = "  *"
    for (i = 1; i <= n; i++) {
        if (length(line) + 1 + length(words[i]) > 78) {
            print line
            line = "   "
        }
        line = line " " words[i]
    }
    print line
    item = ""
}
function close_entry() {
    flush_item()
    if (version == "") return
    cmd = "date -u -R -d " date
    cmd | getline stamp
    close(cmd)
    print ""
    print " -- " maintainer "  " stamp
}
/^## / {
    close_entry()
    if (version != "") print ""
    version = $2
    date = $4
    part = ""
    print source " (" version ") unstable; urgency=medium"
    print ""
    next
}
/^### / { flush_item(); part = substr($0, 5); next }
/^- / { flush_item(); item = substr($0, 3); next }
/^  +[^ ]/ && item != "" { sub(/^ +/, ""); item = item " " $0; next }
/^$/ { flush_item(); next }
END { close_entry() }
