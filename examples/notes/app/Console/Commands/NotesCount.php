<?php

namespace App\Console\Commands;

use App\Models\Note;
use Illuminate\Console\Command;

class NotesCount extends Command
{
    protected $signature = 'notes:count {--prefix= : Text printed before the number}';

    protected $description = 'Print the number of notes';

    public function handle()
    {
        $this->line(($this->option('prefix') ?? '').Note::count());

        return 0;
    }
}
