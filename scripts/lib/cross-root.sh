# Sourced by scripts/package --arch and scripts/check-arm64: Debian roots of
# their own for cross builds, so this machine's dpkg never gets a foreign
# architecture. Needs root, debootstrap and util-linux's unshare.
#
#   cross_root_init LABEL    a work folder under ${QUILLORY_CROSS_DIR:-/var/tmp},
#                            removed on exit with every mount and process in it
#   cross_root SUITE ROOT    debootstrap SUITE (minbase) and this tree into ROOT
#   cross_chroot ROOT CMD…   CMD in ROOT (own mount and PID namespaces)
#   cross_emulated ROOT CMD… CMD in ROOT in a user namespace of its own whose
#                            binfmt_misc runs arm64 programs with ROOT's
#                            qemu-aarch64-static: the kernel's table, which
#                            every other process uses, is never touched
#                            (binfmt_misc per user namespace: Linux 6.7).
#                            Its network is loopback only. With cross_qemu
#                            set, that qemu-aarch64-static (an arm64 root has
#                            none); with cross_net=host, this machine's network;
#                            with cross_net=chroot, that too, and ROOT is
#                            chrooted into (an arm64 root: it cannot undo the
#                            pivot below with its own, emulated, umount).

cross_src=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cross_work= cross_inner=

# The Debian archive from this machine's apt sources (as scripts/check-distro).
cross_mirror() {
  [[ -z ${QUILLORY_DEBIAN_MIRROR:-} ]] || { echo "$QUILLORY_DEBIAN_MIRROR"; return; }
  {
    cat /etc/apt/sources.list.d/*.sources 2>/dev/null | sed -n 's/^URIs:[[:space:]]*//p' | tr ' ' '\n'
    cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
      sed -nE 's/\[[^]]*\]//; s/^[[:space:]]*deb[[:space:]]+([^[:space:]]+).*/\1/p'
  } | grep -E '^[a-z]+://.*/debian/?$' | head -n 1 || true
}

cross_mounts_below() {  # deepest first
  awk -v r="$cross_work" '$5 == r || index($5, r "/") == 1 {print $5}' /proc/self/mountinfo | sort -r
}

cross_cleanup() {
  local status=$? p r m
  trap '' INT TERM HUP
  set +e
  # unshare's child is the first process of the run's PID namespace: killed,
  # it takes every process in there with it. unshare's --kill-child alone does
  # not reach it once it runs in a user namespace of its own.
  if [[ -n $cross_inner ]] && kill -0 "$cross_inner" 2>/dev/null; then
    for p in $(pgrep -P "$cross_inner"); do kill -KILL "$p" 2>/dev/null; done
    kill -KILL "$cross_inner" 2>/dev/null
    wait "$cross_inner" 2>/dev/null
  fi
  if [[ -n $cross_work ]]; then
    for p in /proc/[0-9]*; do
      r=$(readlink "$p/root" 2>/dev/null) || continue
      [[ $r == "$cross_work"/* ]] && kill -KILL "${p#/proc/}" 2>/dev/null
    done
    for _ in 1 2 3; do
      [[ -z $(cross_mounts_below) ]] && break
      while read -r m; do umount "$m" 2>/dev/null || umount -l "$m"; done < <(cross_mounts_below)
    done
    if [[ -n $(cross_mounts_below) ]]; then
      echo "cross root: still mounted below $cross_work; left it in place" >&2
    else
      rm -rf --one-file-system "$cross_work"
    fi
  fi
  exit "$status"
}

cross_root_init() {
  [[ $(id -u) -eq 0 ]] || { echo "$1: a root of its own needs root (sudo)" >&2; exit 3; }
  local tool
  for tool in debootstrap unshare; do
    command -v "$tool" >/dev/null || { echo "$1: $tool is missing (apt-get install debootstrap util-linux)" >&2; exit 3; }
  done
  cross_mirror=$(cross_mirror)
  [[ -n $cross_mirror ]] || { echo "$1: no Debian mirror in /etc/apt/sources.list*; set QUILLORY_DEBIAN_MIRROR" >&2; exit 3; }
  local dir=${QUILLORY_CROSS_DIR:-/var/tmp}
  cross_work=$(mktemp -d "$dir/quillory-$1.XXXXXX")
  trap cross_cleanup EXIT
  trap 'exit 143' TERM
  trap 'exit 130' INT
  trap 'exit 129' HUP
}

cross_root() {  # suite, root
  local suite=$1 root=$2
  debootstrap --variant=minbase --include=ca-certificates "$suite" "$root" "$cross_mirror" >"$root.debootstrap.log" 2>&1 ||
    { tail -n 30 "$root.debootstrap.log" >&2; echo "debootstrap $suite failed" >&2; return 1; }
  # scripts/deps --arch adds the architecture only where it finds this.
  touch "$root/.quillory-cross-root"
  printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
  chmod 755 "$root/usr/sbin/policy-rc.d"
  mkdir -p "$root/src"
  git -C "$cross_src" ls-files -z -c -o --exclude-standard |
    (cd "$cross_src" && tar --null --ignore-failed-read -T - -cf - 2>/dev/null) | tar -xf - -C "$root/src"
}

cross_run() {  # the namespaces' first process, ended with them on a signal
  "$@" &
  cross_inner=$!
  local status=0
  wait "$cross_inner" || status=$?
  cross_inner=
  return "$status"
}

cross_chroot() {  # root, command…
  local root=$1
  shift
  cross_run unshare --mount --pid --fork --kill-child --propagation private /bin/bash -c '
    set -e
    root=$1
    shift
    mount -t proc proc "$root/proc"
    mount --bind /sys "$root/sys"
    mount --bind /dev "$root/dev"
    mount --bind /dev/pts "$root/dev/pts"
    mount -t tmpfs -o mode=1777,nosuid,nodev tmp "$root/tmp"
    exec chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb \
      PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"' bash "$root" "$@"
}

# arm64 ELF executables and libraries, as Debian's qemu-user-static registers them.
cross_arm64_magic='\x7fELF\x02\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\xb7\x00'
cross_arm64_mask='\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'

cross_emulated() {  # root, command…
  local root=$1 fifo qemu=${cross_qemu:-$1/usr/bin/qemu-aarch64-static} net=(--net)
  shift
  [[ -x $qemu ]] || { echo "cross root: no $qemu" >&2; return 1; }
  [[ ${cross_net:-own} == own ]] || net=()
  # The root is pivoted to, not chrooted into: a chrooted process may not make
  # the user namespaces that WebKit's sandbox and some tests make.
  fifo=$cross_work/go.$$
  rm -f "$fifo" && mkfifo "$fifo"
  unshare --user --mount --pid "${net[@]}" --fork --kill-child --propagation private /bin/bash -c '
    set -e
    root=$1 fifo=$2 magic=$3 mask=$4 qemu=$5 net=$6
    shift 6
    read -r _ <"$fifo"
    mount --bind "$root" "$root"
    mount -t proc proc "$root/proc"
    # F: the interpreter is opened now, so it runs from inside the root too.
    mount -t binfmt_misc binfmt_misc "$root/proc/sys/fs/binfmt_misc"
    printf "%s" ":qemu-aarch64:M::$magic:$mask:$qemu:F" \
      >"$root/proc/sys/fs/binfmt_misc/register"
    mount --rbind /sys "$root/sys"
    mount --rbind /dev "$root/dev"
    mount -t tmpfs -o mode=1777,nosuid,nodev shm "$root/dev/shm"
    mount -t tmpfs -o mode=1777,nosuid,nodev tmp "$root/tmp"
    # A network of its own with loopback only (the tests listen on it), set up
    # with the ip of this machine, before the root is pivoted to.
    [[ $net != own ]] || ip link set lo up
    env=(/usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb
      PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin)
    [[ $net != chroot ]] || exec chroot "$root" "${env[@]}" "$@"
    cd "$root"
    mkdir -p .oldroot
    pivot_root . .oldroot
    exec "${env[@]}" /bin/bash -c "umount -l /.oldroot && rmdir /.oldroot && exec \"\$@\"" bash "$@"' \
    bash "$root" "$fifo" "$cross_arm64_magic" "$cross_arm64_mask" "$qemu" "${cross_net:-own}" "$@" &
  cross_inner=$!
  # Root's own ids, 0-65535, stay what they are inside (the root's files and
  # users as they are); written from here, as only this side may.
  local ours
  ours=$(readlink /proc/self/ns/user)
  while [[ $(readlink "/proc/$cross_inner/ns/user" 2>/dev/null) == "$ours" ]]; do sleep 0.01; done
  echo "0 0 65536" >"/proc/$cross_inner/uid_map"
  echo "0 0 65536" >"/proc/$cross_inner/gid_map"
  timeout 10 bash -c 'echo go >"$1"' bash "$fifo" || echo "cross root: the namespace did not start" >&2
  rm -f "$fifo"
  local status=0
  wait "$cross_inner" || status=$?
  cross_inner=
  return "$status"
}
