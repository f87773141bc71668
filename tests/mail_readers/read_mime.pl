#!/usr/bin/perl
# Prints, as JSON, the MIME structure of a message file as Perl's MIME::Parser
# reads it: for each part its content type, character set, file name and
# decoded content (hexadecimal), nested parts below their container; the
# parser's own warnings are the list "problems".
use strict;
use warnings;
use JSON::PP;
use MIME::Parser;

sub describe {
    my ($entity) = @_;
    my $head = $entity->head;
    my %part = (
        type    => lc $entity->effective_type,
        charset => lc($head->mime_attr('content-type.charset') // ''),
        name    => $head->recommended_filename // '',
    );
    my @parts = $entity->parts;
    if (@parts) {
        $part{parts} = [ map { describe($_) } @parts ];
    } else {
        my $body = $entity->bodyhandle;
        $part{hex} = unpack('H*', defined $body ? $body->as_string : '');
    }
    return \%part;
}

my $parser = MIME::Parser->new;
$parser->output_to_core(1);
$parser->tmp_to_core(1);
$parser->extract_nested_messages(1);
$parser->decode_headers(0);
open(my $file, '<:raw', $ARGV[0]) or die "cannot open $ARGV[0]: $!";
my $entity = $parser->parse($file);
close $file;
my $tree = describe($entity);
$tree->{problems} = [ $parser->results->msgs ];
print JSON::PP->new->canonical->utf8->encode($tree), "\n";
