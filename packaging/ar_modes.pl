#!/usr/bin/perl
# ar_modes.pl FILE.deb: sets every member's mode in the package's ar header to
# 100644, as dpkg-deb writes them. CPack takes them from the files it made,
# which follow the builder's umask, so two builds differed by it alone.
use strict;
use warnings;
my $file = shift or die "usage: ar_modes.pl FILE.deb\n";
open(my $fh, '+<:raw', $file) or die "$file: $!\n";
local $/;
my $data = <$fh>;
substr($data, 0, 8) eq "!<arch>\n" or die "$file: not an ar archive\n";
my $at = 8;
while ($at + 60 <= length $data) {
    my $size = substr($data, $at + 48, 10);
    $size =~ /^\s*(\d+)\s*$/ or die "$file: bad member size at $at\n";
    substr($data, $at + 40, 8) = sprintf('%-8s', '100644');
    $at += 60 + $1 + ($1 % 2);
}
seek($fh, 0, 0) or die "$file: $!\n";
print {$fh} $data or die "$file: $!\n";
close($fh) or die "$file: $!\n";
