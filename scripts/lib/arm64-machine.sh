# Sourced by scripts/check-arm64 (QUILLORY_CHECK_VM=1), after its build root
# ($build) made the package: an emulated Debian arm64 machine as a user would
# meet it. Its root is made with debootstrap --arch=arm64 (the second stage
# under qemu-user, as the build root's tests run), so every package is
# configured there, Debian's kernel and an initrd made in it by
# initramfs-tools; the package's dependencies are installed and the package
# purged again, so that the machine, which has no network, installs it with
# apt from the .deb alone. It boots with qemu-system-aarch64 -M virt -cpu max
# (TCG, no KVM) from an ext4 image of that root; a unit of its own runs the
# user's check once it is up and powers it off. The results are read from the
# image with debugfs, nothing mounted.

arm64_machine_check() {
  local vm=$build/vm t status
  local root=$vm/root deb
  deb=$(echo "$build"/check/out/pkg/quillory-desk_*_arm64.deb)
  [[ -f $deb ]] || { echo "check-arm64: no arm64 package to install" >&2; return 1; }
  mkdir -p "$vm"
  # The machine's own tools, the user's run's (as check-distro's clean roots),
  # and what the package needs is installed by apt below.
  local include=systemd-sysv,udev,kmod,linux-image-arm64,initramfs-tools,ca-certificates
  include+=,xvfb,xauth,dbus,dbus-bin,dbus-daemon,imagemagick,procps,passwd,curl

  echo "== an emulated arm64 machine: debootstrap --arch=arm64 $suite, its second stage under qemu-user"
  t=$SECONDS
  debootstrap --arch=arm64 --foreign --variant=minbase --include="$include" "$suite" "$root" "$cross_mirror" \
    >"$results/vm-debootstrap.log" 2>&1 || { tail -n 30 "$results/vm-debootstrap.log" >&2; return 1; }
  # The initrd holds what this machine boots from and nothing else: every
  # module of the kernel (MODULES=most) takes minutes under qemu-user. The
  # list is written once initramfs-tools is installed, in prepare.sh.
  mkdir -p "$root/etc/initramfs-tools/conf.d"
  echo MODULES=list >"$root/etc/initramfs-tools/conf.d/disk-only"
  # container=lxc: debootstrap makes no device nodes here (/dev is this
  # machine's, and a user namespace may not make any).
  cross_qemu=$build/usr/bin/qemu-aarch64-static cross_net=chroot \
    cross_emulated "$root" /usr/bin/env container=lxc /debootstrap/debootstrap --second-stage >>"$results/vm-debootstrap.log" 2>&1 ||
    { tail -n 30 "$results/vm-debootstrap.log" >&2; return 1; }
  echo "   done in $(clock $((SECONDS - t)))"

  mkdir -p "$root/check/in" "$root/check/out"
  cp "$deb" "$root/check/in/"
  cp "$src/scripts/lib/arm64-machine-user.sh" "$root/check/user.sh"
  cat >"$root/check/prepare.sh" <<'PREPARE'
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
deb=$(echo /check/in/*.deb)
printf '#!/bin/sh\nexit 101\n' >/usr/sbin/policy-rc.d
chmod 755 /usr/sbin/policy-rc.d
apt-get update -qq
# With recommends, as apt installs for a user; the purge leaves what it brought.
apt-get install -y -qq "$deb" >/dev/null
apt-get purge -y -qq quillory-desk >/dev/null
echo "$(($(du -cb /var/cache/apt/archives/*.deb | tail -n 1 | cut -f1) / 1000000)) MB downloaded for the package's dependencies"
apt-get clean
rm -f /usr/sbin/policy-rc.d
# The initrd: the disk (virtio on the virt machine) and its file system.
printf 'virtio_pci\nvirtio_blk\next4\n' >>/etc/initramfs-tools/modules
update-initramfs -u -k all >/dev/null
useradd --create-home --shell /bin/bash newcomer
echo arm64-check >/etc/hostname
printf '/dev/vda / ext4 rw,errors=remount-ro 0 1\n' >/etc/fstab
cat >/etc/systemd/system/arm64-check.service <<UNIT
[Unit]
Description=Quillory Desk as a user meets it
After=multi-user.target
[Service]
Type=oneshot
ExecStart=/bin/bash /check/user.sh
ExecStopPost=/bin/systemctl poweroff --no-block
StandardOutput=journal+console
StandardError=journal+console
[Install]
WantedBy=multi-user.target
UNIT
systemctl enable arm64-check.service 2>/dev/null
PREPARE
  echo "== the machine's root: the package's dependencies (apt, with recommends), the user, the check's unit"
  t=$SECONDS
  cross_qemu=$build/usr/bin/qemu-aarch64-static cross_net=chroot \
    cross_emulated "$root" /bin/bash /check/prepare.sh >"$results/vm-prepare.log" 2>&1 ||
    { tail -n 30 "$results/vm-prepare.log" >&2; return 1; }
  echo "   done in $(clock $((SECONDS - t))): $(find "$root/var/lib/dpkg/info" -name '*.list' | wc -l) packages, $(du -sm "$root" | cut -f1) MB; $(grep 'MB downloaded' "$results/vm-prepare.log")"
  local kernel initrd
  kernel=$(ls "$root"/boot/vmlinuz-* | sort -V | tail -n 1)
  initrd=$(ls "$root"/boot/initrd.img-* | sort -V | tail -n 1)
  [[ -f $kernel && -f $initrd ]] || { echo "check-arm64: no kernel or initrd in the machine's root" >&2; return 1; }
  cp "$kernel" "$vm/vmlinuz"
  cp "$initrd" "$vm/initrd.img"
  echo "   $(basename "$kernel"), $(basename "$initrd") ($(($(stat -c %s "$initrd") / 1000000)) MB)"

  echo "== the disk: an ext4 image of that root"
  truncate -s 8G "$vm/disk.img"
  mkfs.ext4 -q -F -L root -d "$root" "$vm/disk.img"
  rm -rf --one-file-system "$root"

  echo "== qemu-system-aarch64 in the build root"
  cross_chroot "$build" /bin/bash -c 'DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends qemu-system-arm >/check/out/qemu-system.log 2>&1' ||
    { tail -n 20 "$build/check/out/qemu-system.log" >&2; return 1; }
  echo "   $(cross_chroot "$build" qemu-system-aarch64 --version | head -n 1)"

  echo "== boot: -M virt -cpu max -smp 4 -m 4G, no network; the check's unit powers it off"
  t=$SECONDS
  status=0
  cross_chroot "$build" timeout --kill-after=30 45m qemu-system-aarch64 -M virt -cpu max -smp 4 -m 4G \
    -kernel /vm/vmlinuz -initrd /vm/initrd.img -append "root=/dev/vda rw console=ttyAMA0 quiet" \
    -drive file=/vm/disk.img,if=virtio,format=raw -nic none -display none -monitor none \
    -serial file:/vm/console.log -no-reboot || status=$?
  cp "$vm/console.log" "$results/vm-console.log" 2>/dev/null || true
  echo "   the machine ran $(clock $((SECONDS - t))) (status $status)"
  ((status == 0)) || { echo "check-arm64: the emulated machine did not power off by itself" >&2; return 1; }

  rm -rf "$results/vm"
  debugfs -R "rdump /check/out $results" "$vm/disk.img" >/dev/null 2>&1
  [[ -d $results/out ]] && mv "$results/out" "$results/vm"
  [[ -f $results/vm/report.txt ]] || { echo "check-arm64: the machine left no report" >&2; return 1; }
  sed 's/^/   /' "$results/vm/report.txt"
  ! [[ -s $results/vm/problems ]]
}
