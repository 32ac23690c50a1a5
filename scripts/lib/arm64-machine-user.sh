#!/bin/bash
# Run by the emulated arm64 machine's own unit (scripts/lib/arm64-machine.sh)
# once it is up, as root: apt installs the package, an ordinary user starts
# it under Xvfb until the board shows from the bundled setup (timed,
# screenshot), quits it; the package is purged and checked gone, and the
# board server is stopped with the command setup left beside it. WebKit's
# sandbox is on, as for any user. Writes /check/out/report.txt (and problems,
# when any); the unit powers the machine off afterwards.
set -uo pipefail
out=/check/out
report=$out/report.txt
user=newcomer home=/home/newcomer
exec >>"$out/user.log" 2>&1
say() { echo "$*" | tee -a "$report"; }
problem() { say "PROBLEM: $*"; echo "$*" >>"$out/problems"; }
now() { echo "${EPOCHREALTIME/./}"; }  # microseconds
secs() { printf '%d.%d' $(($1 / 1000000)) $(($1 % 1000000 / 100000)); }
health() { curl -s -f --noproxy '*' --max-time 3 -o /dev/null http://127.0.0.1:5055/api/health; }
export DEBIAN_FRONTEND=noninteractive
: >"$report"

say "$(. /etc/os-release; echo "$PRETTY_NAME"), $(uname -m), kernel $(uname -r), $(nproc) CPUs, up $(cut -d' ' -f1 /proc/uptime) s when the check began"
say "$(grep -m1 -i 'cpu\|features' /proc/cpuinfo | tr -s ' \t' ' ' | cut -c1-100)"
deb=$(echo /check/in/*.deb)
t0=$(now)
if apt-get install -y "$deb" >"$out/apt-install.log" 2>&1; then
  say "apt-get install ./$(basename "$deb"): $(secs $(($(now) - t0))) s, nothing downloaded (the machine has no network)"
else
  problem "apt-get install failed (apt-install.log)"
  exit 1
fi
dpkg -L quillory-desk | sort -u >"$out/dpkg-L.txt"
say "user namespaces for WebKit's sandbox: kernel.unprivileged_userns_clone=$(cat /proc/sys/kernel/unprivileged_userns_clone 2>/dev/null || echo '(no such setting)')"

# As the user: Xvfb and a session bus with no activatable services, as in
# check-distro's user run.
cat >/tmp/app.sh <<'APP'
out=/check/out
log=$out/app.log
health() { curl -s -f --noproxy '*' --max-time 3 -o /dev/null http://127.0.0.1:5055/api/health; }
now() { echo "${EPOCHREALTIME/./}"; }
secs() { printf '%d.%d' $(($1 / 1000000)) $(($1 % 1000000 / 100000)); }
t0=$(now)
QUILLORY_DESK_TRACE=1 quillory-desk 2>"$log" &
pid=$!
outcome=timeout
while (($(now) - t0 < 600000000)); do  # 10 minutes: a machine emulated on another one
  kill -0 "$pid" 2>/dev/null || { outcome=exited; break; }
  last=$(grep '^quillory-trace: status ' "$log" | tail -n 1)
  [[ $last == "quillory-trace: status failed|"* ]] && { outcome=failed; break; }
  [[ $last == *"|hidden=1" ]] && health && { outcome=board; break; }
  sleep 0.2
done
took=$(secs $(($(now) - t0)))
echo "$outcome $took" >$out/outcome
# The page paints a while after it shows, on an emulated CPU longer: the
# screenshot once the screen has stayed the same for three seconds, at
# least 15 s after the board showed (one is kept from the first second),
# at most two minutes.
t=$(now) same=0 previous=
while :; do
  sleep 1
  import -window root $out/screenshot.png 2>/dev/null || break
  [[ -f $out/screenshot-first-second.png ]] || cp $out/screenshot.png $out/screenshot-first-second.png
  pixels=$(identify -format '%#' $out/screenshot.png)
  if [[ $pixels == "$previous" ]]; then same=$((same + 1)); else same=0; fi
  previous=$pixels
  ((same >= 3 && $(now) - t >= 15000000)) && break
  (($(now) - t >= 120000000)) && break
done
echo "$(secs $(($(now) - t)))" >$out/screenshot-seconds
ps -u "$(id -u)" -o args= >$out/processes.txt
t=$(now)
kill -TERM "$pid" 2>/dev/null
for _ in $(seq 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && kill -KILL "$pid"
wait "$pid"
echo "$? $(secs $(($(now) - t)))" >$out/quit
APP
run=$(mktemp -d /tmp/quillory-run.XXXXXX)
mkdir -m 700 "$run/runtime" "$run/services" "$run/bus"
cat >"$run/session.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$run/bus</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$run/services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
chown -R "$user:" "$run" "$out"
chmod a+rx /tmp/app.sh
health && problem "something already answers on 127.0.0.1:5055"
setpriv --reuid="$user" --regid="$user" --init-groups \
  env -i HOME="$home" USER="$user" LOGNAME="$user" SHELL=/bin/bash LANG=C.UTF-8 PATH=/usr/local/bin:/usr/bin:/bin \
  XDG_RUNTIME_DIR="$run/runtime" GTK_A11Y=none NO_AT_BRIDGE=1 \
  xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp -nolisten local" \
  dbus-run-session --config-file="$run/session.conf" -- /bin/bash /tmp/app.sh
read -r outcome took <"$out/outcome" 2>/dev/null || outcome=none
if [[ $outcome == board ]]; then
  say "first launch by $user: the board shown after $took s (status screen hidden, /api/health answering)"
else
  problem "no board: the app $outcome after ${took:-?} s (app.log)"
fi
say "screenshot $(cat "$out/screenshot-seconds" 2>/dev/null) s later, once the screen had settled"
# A window with an empty page has a handful of colours; the board has
# hundreds (its text, buttons and icon, antialiased).
colours=$(convert "$out/screenshot.png" -crop 1200x600+20+80 -format %k info: 2>/dev/null || echo 0)
if ((colours >= 100)); then
  say "the board's page painted: $colours colours below the header bar"
else
  problem "the board's page did not paint: $colours colours below the header bar (screenshot.png)"
fi
if grep -q 'bwrap' "$out/processes.txt"; then
  say "WebKit's sandbox on: its processes ran in bubblewrap ($(grep -c bwrap "$out/processes.txt") bwrap processes)"
else
  problem "no bubblewrap among the user's processes: WebKit's sandbox was off"
fi
grep -q '^quillory-trace: status misplaced' "$out/app.log" && problem "the misplaced-install screen showed"
read -r quit_status quit_took <"$out/quit" 2>/dev/null
say "quit on SIGTERM in ${quit_took:-?} s, exit status ${quit_status:-?}"
health && say "the board server keeps running after the quit" || problem "the board server stopped with the app"
rm -rf "$run"

# Nothing of the user's but the board server may run once the app has quit.
board_server=$home/.local/share/quillory-desk/board/quillory-board-demo
for _ in $(seq 50); do
  mapfile -t left < <(ps -u "$user" -o pid=,stat=,args= | awk -v board="$board_server" '$2 !~ /^Z/ && $3 != board')
  ((${#left[@]})) || break
  sleep 0.2
done
((${#left[@]} == 0)) || problem "still running after the quit: ${left[*]}"

files=() folders=()
while IFS= read -r p; do
  [[ $p == /. ]] && continue
  if [[ -d $p && ! -L $p ]]; then folders+=("$p"); else files+=("$p"); fi
done <"$out/dpkg-L.txt"
t0=$(now)
apt-get purge -y quillory-desk >"$out/apt-purge.log" 2>&1 || problem "apt-get purge failed"
leftover=()
for f in "${files[@]}"; do [[ -e $f || -L $f ]] && leftover+=("$f"); done
for d in "${folders[@]}"; do [[ -d $d ]] && ! dpkg-query -S "$d" >/dev/null 2>&1 && leftover+=("$d/"); done
while IFS= read -r p; do leftover+=("$p"); done < <(find /usr /etc /opt /var/lib -path '*quillory*' 2>/dev/null)
if ((${#leftover[@]})); then
  problem "left after the purge: ${leftover[*]}"
else
  say "apt-get purge: $(secs $(($(now) - t0))) s; none of its ${#files[@]} files left, dpkg has no record of it"
fi
dpkg-query -W -f '${db:Status-Abbrev}' quillory-desk 2>/dev/null | grep -q '^.[ic]' && problem "dpkg still lists quillory-desk"
setpriv --reuid="$user" --regid="$user" --init-groups env -i HOME="$home" PATH=/usr/bin:/bin \
  bash "$home/.local/share/quillory-desk/board/stop-board.sh" >"$out/stop-board.txt" 2>&1 ||
  problem "stop-board.sh failed: $(cat "$out/stop-board.txt")"
mapfile -t left < <(ps -u "$user" -o pid=,stat=,args= | awk '$2 !~ /^Z/')
if health || ((${#left[@]})); then
  problem "after stop-board.sh: ${left[*]:-nothing running} $(health && echo 'a board answering on 5055')"
else
  say "~/.local/share/quillory-desk/board/stop-board.sh stopped the board server: nothing of $user runs"
fi
cp "$home/.local/share/quillory-desk/logs/first_run.log" "$out/" 2>/dev/null || true
say "the check took $(cut -d' ' -f1 /proc/uptime) s of uptime in all"
sync
